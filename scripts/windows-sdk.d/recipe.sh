# What the Windows SDK is made of: the source packages with their versions, and how each is
# configured. Read by scripts/windows-sdk, which provides step and cmake_package. Everything in
# this folder is part of the SDK's identity: changing any of it builds a new SDK.

# Source packages: Debian name, Debian version, and the release archive used where the mirror does
# not serve the package (with its top folder). Order is build order.
packages=(
  "qt6-base        6.4.2+dfsg-10       -"
  "qt6-shadertools 6.4.2-1             -"
  "qt6-svg         6.4.2-2             qtsvg-everywhere-src-6.4.2.tar.xz"
  "qt6-multimedia  6.4.2-5             -"
  "qcoro           0.8.0-1             qcoro-0.8.0.tar.xz"
  "curl            7.88.1-10+deb12u15  -"
)
qt_version=6.4.2
sdk_label=qt6.4.2-qcoro0.8.0-curl7.88.1

# Release, shared DLLs; the DLLs of the shared MinGW runtime go beside them into bin/.
common_options=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON)
runtime_dlls=(libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
# Qt modules use the host's Qt (Debian's, the same version) for their build tools.
host_cmake_dir=/usr/lib/x86_64-linux-gnu/cmake
qt_common=(-DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$host_cmake_dir"
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF)

configure_qtbase() {
  local src=$1
  # Only the modules and features velmora uses: no OpenGL (-DINPUT_opengl=no; the feature alone
  # leaves dynamic OpenGL on), no D-Bus, SQL or printing; TLS through Schannel; Qt's own zlib,
  # PCRE2, HarfBuzz, FreeType, PNG and JPEG. Debian's tarball lacks wintab: no tablet events.
  cmake_package "$src" "${qt_common[@]}" \
    -DINPUT_opengl=no -DFEATURE_vulkan=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_schannel=ON -DFEATURE_openssl=OFF -DFEATURE_zstd=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_png=ON -DFEATURE_jpeg=ON
}

configure_qt_module() {
  cmake_package "$1" "${qt_common[@]}"
}

configure_multimedia() {
  # The Windows Media Foundation backend only; no FFmpeg, no GStreamer, no spatial audio.
  cmake_package "$1" "${qt_common[@]}" \
    -DFEATURE_wmf=ON -DFEATURE_ffmpeg=OFF -DFEATURE_gstreamer=OFF -DFEATURE_spatialaudio=OFF
}

configure_qcoro() {
  # A class marked for export exports none of its nested classes on Windows, and QCoro's
  # awaitables (QCoroTimer::WaitForTimeoutOperation and others) are nested: its DLLs export
  # every symbol, as its shared libraries do on Linux.
  cmake_package "$1" -DCMAKE_SHARED_LINKER_FLAGS=-Wl,--export-all-symbols \
    -DUSE_QT_VERSION=6 -DBUILD_TESTING=OFF -DQCORO_BUILD_EXAMPLES=OFF \
    -DQCORO_WITH_QTNETWORK=ON -DQCORO_WITH_QTDBUS=OFF -DQCORO_WITH_QTWEBSOCKETS=OFF \
    -DQCORO_WITH_QTQUICK=OFF -DQCORO_WITH_QML=OFF
}

configure_curl() {
  local src=$1
  # Debian's last two patches rename the library for its NSS and GnuTLS flavours; the OpenSSL
  # flavour, and this one, build with them taken back out.
  step "reverse Debian's 99_nss.patch" patch -d "$src" -R -p1 --batch -i debian/patches/99_nss.patch
  step "reverse Debian's 90_gnutls.patch" patch -d "$src" -R -p1 --batch -i debian/patches/90_gnutls.patch
  # HTTP and HTTPS only, TLS from Windows (Schannel, certificates checked against the Windows
  # store unless the program hands its own authorities), no other library.
  cmake_package "$src" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DHTTP_ONLY=ON \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_MBEDTLS=OFF -DCURL_USE_WOLFSSL=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF \
    -DUSE_LIBIDN2=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DENABLE_UNICODE=ON
}

declare -A configure_of=(
  [qt6-base]=configure_qtbase
  [qt6-shadertools]=configure_qt_module
  [qt6-svg]=configure_qt_module
  [qt6-multimedia]=configure_multimedia
  [qcoro]=configure_qcoro
  [curl]=configure_curl
)

