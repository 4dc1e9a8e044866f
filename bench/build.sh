# Sourced by the bench scripts: when $binary is empty, builds brimox in Release in build-bench/ (or
# $BENCH_BUILD_DIR) and sets $binary to it; then makes $binary an absolute path. Needs $root.
if [ -z "$binary" ]; then
    build=${BENCH_BUILD_DIR:-$root/build-bench}
    echo "building brimox (Release) in $build" >&2
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIMOX_TESTS=OFF >/dev/null
    cmake --build "$build" >/dev/null
    binary=$build/brimox
fi
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
