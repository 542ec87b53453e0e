#!/usr/bin/env bash
# Builds AdPlug and libbinio for WebAssembly from Debian's own source
# packages, the versions the native build links (Debian's libadplug-dev and
# libbinio-dev), and installs them as static libraries under PREFIX.
#
#   scripts/build-adplug-wasm.sh WORK_DIR PREFIX
#
# The sources come through apt's ordinary source download with a private
# configuration in WORK_DIR: a deb-src entry for the mirror the machine's apt
# already uses; the system's apt configuration is not touched. A finished
# PREFIX is kept: the script does nothing when its libraries are there and
# were built with the flags below.
set -euo pipefail

work=$(realpath -m "$1")
prefix=$(realpath -m "$2")

# The FM emulator runs on the page's main thread beside everything else, so
# AdPlug gets the program's own code generation: -O3, WebAssembly's SIMD and
# saturating float conversions, and LTO (the program links with -flto, so
# the chip's update inlines the emulator's sample loop). Its samples stay
# those of the native library: the emulator is integer arithmetic.
flags="-O3 -msimd128 -mnontrapping-fptoint -flto"
stamp="$prefix/.build-flags"
if [ -f "$prefix/lib/libadplug.a" ] && [ -f "$prefix/lib/libbinio.a" ] &&
   [ "$(cat "$stamp" 2>/dev/null)" = "$flags" ]; then
  exit 0
fi
rm -rf "$prefix"

export NODE_PATH=/usr/share/nodejs
for tool in emcc emconfigure emmake autoreconf dpkg-source apt-get; do
  command -v "$tool" >/dev/null || { echo "build-adplug-wasm: $tool is missing" >&2; exit 1; }
done

mkdir -p "$work/apt/sources" "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src"

# The mirror of the machine's own apt: the URIs of its deb822 sources for
# the main suite, else the first deb line of sources.list.
mirror=""
suite=""
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  mirror=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources)
  suite=$(awk '/^Suites:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources)
fi
if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
  read -r mirror suite < <(awk '$1 == "deb" { print $2, $3; exit }' /etc/apt/sources.list)
fi
if [ -z "$mirror" ] || [ -z "$suite" ]; then
  echo "build-adplug-wasm: cannot tell which Debian mirror apt uses" >&2
  exit 1
fi
cat >"$work/apt/sources/web-src.sources" <<EOF
Types: deb-src
URIs: $mirror
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF

apt_private=(
  -o "Dir::Etc::SourceList=/dev/null"
  -o "Dir::Etc::SourceParts=$work/apt/sources"
  -o "Dir::State::Lists=$work/apt/lists"
  -o "Dir::Cache=$work/apt/cache"
  -o "Debug::NoLocking=1"
)

# The versions the native build uses: those of the installed -dev packages.
native_version() { dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null || true; }
adplug_version=$(native_version libadplug-dev)
binio_version=$(native_version libbinio-dev)

cd "$work/src"
if ! ls adplug_*.dsc >/dev/null 2>&1 || ! ls libbinio_*.dsc >/dev/null 2>&1; then
  apt-get "${apt_private[@]}" -qq update
  apt-get "${apt_private[@]}" -qq source --download-only \
    "adplug${adplug_version:+=$adplug_version}" "libbinio${binio_version:+=$binio_version}"
fi

build() {  # build NAME DSC EXTRA_CONFIGURE_ARGS...
  local name=$1 dsc=$2
  shift 2
  rm -rf "$work/src/$name"
  dpkg-source --no-check -x "$dsc" "$work/src/$name" >/dev/null
  (
    cd "$work/src/$name"
    autoreconf -fi >/dev/null 2>&1
    emconfigure ./configure --host=wasm32-unknown-emscripten --prefix="$prefix" \
      --disable-shared --enable-static "$@" >configure.out 2>&1 || { cat configure.out >&2; exit 1; }
    emmake make -j"${WEB_DEPS_JOBS:-4}" >make.out 2>&1 || { tail -50 make.out >&2; exit 1; }
    emmake make install >install.out 2>&1 || { tail -50 install.out >&2; exit 1; }
  )
}

build libbinio "$(ls libbinio_*.dsc | head -1)" CXXFLAGS="$flags"
# emconfigure hides pkg-config's search path: AdPlug is told where libbinio is.
build adplug "$(ls adplug_*.dsc | head -1)" CXXFLAGS="$flags" CFLAGS="$flags" \
  libbinio_CFLAGS="-I$prefix/include/libbinio" libbinio_LIBS="-L$prefix/lib -lbinio"
echo "$flags" >"$stamp"
echo "build-adplug-wasm: AdPlug and libbinio for WebAssembly in $prefix"
