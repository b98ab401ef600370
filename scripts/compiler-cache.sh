# Sourced by scripts/test.sh and scripts/run.sh, with $repo the checkout's
# folder, once scripts/setup.sh has installed ccache: the compilers' results
# are kept on this machine for every checkout of the project, so that a fresh
# clone of a commit already built here compiles only what changed. Paths
# inside the checkout are hashed relative to it, so clones in other folders
# share the results. A tree that is already configured keeps the launcher it
# was configured with. KESTOMAT_COMPILER_CACHE names another folder; "" turns
# it off.
if command -v ccache >/dev/null; then
  kestomat_cache=${KESTOMAT_COMPILER_CACHE-/var/cache/kestomat/ccache}
  if [[ -n $kestomat_cache ]] && mkdir -p "$kestomat_cache" 2>/dev/null && [[ -w $kestomat_cache ]]; then
    export CCACHE_DIR=$kestomat_cache
    export CCACHE_BASEDIR=$repo
    export CCACHE_MAXSIZE=2G
    # Needed for the precompiled headers; the build uses neither __DATE__ nor __TIME__
    # (two builds of a commit are byte for byte the same).
    export CCACHE_SLOPPINESS=pch_defines,time_macros
    # Each compilation otherwise hashes every header it reads anew, the precompiled
    # ones (40-100 MB each) included; with the hashes kept by file (device, inode,
    # size and times) the Windows tree's cached build takes half the processor time.
    export CCACHE_INODECACHE=true
    export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  fi
  unset kestomat_cache
fi
