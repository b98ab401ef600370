# cmake -DSOURCE=<file> -DDESTINATION=<folder> -P CopyIfPresent.cmake
# Copies the file into the folder when the file exists; does nothing otherwise.
if(EXISTS "${SOURCE}")
  file(COPY "${SOURCE}" DESTINATION "${DESTINATION}")
endif()
