#!/usr/bin/env bash
# The installed Quill, checked as a user and the package tools see it.
#   install_checks.sh tree|command-line|window|deb BUILT_PROGRAM
# BUILT_PROGRAM is the program in the build tree.
# From CMake: BUILD_DIR, SOURCE_DIR, ROOT (the DESTDIR of the test install),
# APP_ID, VERSION, LIB_DIR (the library folder below the prefix), PROBE_DIR (Qt
# plugin folder holding generic/ with the probe).
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

work=$(mktemp -d /tmp/quill-install-XXXXXX)
trap 'rm -rf "$work"' EXIT

share=usr/share
# The modules the program loads when first needed, where it looks for them
# (<prefix>/<libdir>/quill): file, entry point, the library it carries.
module_dir=usr/$LIB_DIR/quill
modules=(
  "quill-sound.so QuillCreateSoundOutput libQt6Multimedia"
  "quill-tls.so QuillTlsHandshake libssl"
  "quill-keyring.so QuillCreateSecretStore libqt6keychain"
  "quill-crypto.so QuillCryptoTable libcrypto"
)
expected_files=(
  usr/bin/quill
  "$module_dir/quill-sound.so"
  "$module_dir/quill-tls.so"
  "$module_dir/quill-keyring.so"
  "$module_dir/quill-crypto.so"
  "$share/quill/quill-help.htm"
  "$share/quill/message.wav"
  "$share/applications/$APP_ID.desktop"
  "$share/metainfo/$APP_ID.metainfo.xml"
  "$share/icons/hicolor/scalable/apps/$APP_ID.svg"
)
icon_sizes=(48 64 128 256)
for size in "${icon_sizes[@]}"; do
  expected_files+=("$share/icons/hicolor/${size}x$size/apps/$APP_ID.png")
done

# The tree below a root: every file that must be there, and what the desktop's
# tools say of the entry, the metainfo and the icons.
check_tree() {
  local root=$1
  for f in "${expected_files[@]}"; do
    [ -f "$root/$f" ] || fail "$f is not installed"
  done
  [ -x "$root/usr/bin/quill" ] || fail "usr/bin/quill is not executable"
  check_modules "$root"
  desktop-file-validate "$root/$share/applications/$APP_ID.desktop" ||
    fail "desktop-file-validate"
  appstreamcli validate --no-net --explain "$root/$share/metainfo/$APP_ID.metainfo.xml" ||
    fail "appstreamcli validate"
  for size in "${icon_sizes[@]}"; do
    file -b "$root/$share/icons/hicolor/${size}x$size/apps/$APP_ID.png" |
      grep -q "^PNG image data, $size x $size," || fail "the ${size}x$size icon"
  done
  local desktop=$root/$share/applications/$APP_ID.desktop
  grep -qx "Icon=$APP_ID" "$desktop" || fail "the entry names another icon"
  grep -qx "Exec=quill" "$desktop" || fail "the entry starts another program"
  local metainfo=$root/$share/metainfo/$APP_ID.metainfo.xml
  grep -q "<launchable type=\"desktop-id\">$APP_ID.desktop</launchable>" "$metainfo" ||
    fail "the metainfo launches another entry"
  grep -q "<release version=\"$VERSION\"" "$metainfo" || fail "the metainfo's release"
  # Every screenshot is a file of the repository, of the size it claims.
  local shots=0
  while read -r width height name; do
    shots=$((shots + 1))
    local shot=$SOURCE_DIR/resources/screenshots/$name
    [ -f "$shot" ] || fail "screenshot $name is not in resources/screenshots"
    file -b "$shot" | grep -q "^PNG image data, $width x $height," ||
      fail "screenshot $name is not $width x $height"
  done < <(sed -n 's|.*<image type="source" width="\([0-9]*\)" height="\([0-9]*\)">.*/\([^/<]*\)</image>.*|\1 \2 \3|p' "$metainfo")
  [ "$shots" -ge 2 ] || fail "fewer than two screenshots"
}

# The program starts without the sound and TLS libraries, which come with their
# modules: shared objects that export their entry and find every library they
# need.
check_modules() {
  local root=$1 program=$1/usr/bin/quill
  local linked
  linked=$(ldd "$program") || fail "ldd usr/bin/quill"
  local file entry library module libs symbols
  for m in "${modules[@]}"; do
    read -r file entry library <<<"$m"
    module=$root/$module_dir/$file
    if grep "$library" <<<"$linked"; then
      fail "usr/bin/quill links $library itself"
    fi
    file -b "$module" | grep -q "^ELF .* shared object" || fail "$file is no shared object"
    # Read whole before grep looks: an early match must not cut nm's output.
    symbols=$(nm -D --defined-only "$module") || fail "nm $file"
    grep -qw "$entry" <<<"$symbols" || fail "$file lacks its entry $entry"
    libs=$(ldd "$module") || fail "ldd $file"
    grep -q "$library" <<<"$libs" || fail "$file does not carry $library"
    if grep "not found" <<<"$libs"; then
      fail "$file needs libraries that are not installed"
    fi
  done
}

# Help and version print and end, without a display and without settings.
check_command_line() {
  local program=$1
  local home
  home=$(mktemp -d "$work/command-line-XXXXXX")
  # start PLATFORM ARGS...: an empty platform is Qt's default, which has no
  # display to open here.
  start() {
    local platform=$1
    shift
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM="$platform" HOME="$home" \
      XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home" timeout 30 "$program" "$@"
  }
  local out rc
  for option in --version -v; do
    out=$(start "" "$option") || fail "$option exits with $?"
    [ "$out" = "Quill $VERSION" ] || fail "$option printed '$out'"
  done
  out=$(start "" --help) || fail "--help exits with $?"
  for word in "Usage:" "--help" "--version"; do
    grep -q -- "$word" <<<"$out" || fail "--help does not mention $word"
  done
  # A mistake is found once Qt has taken its own options (-platform, -style...)
  # out, which needs a display: here the offscreen one.
  rc=0
  out=$(start offscreen --frobnicate 2>&1) || rc=$?
  [ "$rc" -eq 1 ] || fail "an unknown option exits with $rc"
  grep -q "Unknown option 'frobnicate'" <<<"$out" || fail "an unknown option says '$out'"
  rc=0
  out=$(start "" -platform offscreen irc.example.org 2>&1) || rc=$?
  [ "$rc" -eq 1 ] || fail "an argument exits with $rc"
  grep -q "Unexpected argument 'irc.example.org'" <<<"$out" || fail "an argument says '$out'"
  [ -z "$(ls -A "$home/config" 2>/dev/null)" ] || fail "the command line touched the settings"
}

# Started offscreen with a settings folder of its own, the program shows its
# window and Quick Help shows the help page from the data folder given.
check_window() {
  local program=$1 help=$2
  local home
  home=$(mktemp -d "$work/window-XXXXXX")
  mkdir -p "$home/run"
  chmod 700 "$home/run"
  local rc=0
  env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_CONFIG_HOME="$home/config" \
    XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH="$PROBE_DIR" \
    QT_QPA_GENERIC_PLUGINS="quillprobe:$home/report" timeout 60 "$program" || rc=$?
  [ -f "$home/report" ] || fail "the window never showed (exit $rc)"
  cat "$home/report"
  [ "$rc" -eq 0 ] || fail "the program ended with $rc"
  grep -q "^window Quill [0-9]*x[0-9]*$" "$home/report" || fail "no main window titled Quill"
  grep -qx "desktop-file-name $APP_ID" "$home/report" || fail "desktopFileName"
  grep -qx "sound-library not-loaded" "$home/report" || fail "the sound library loads at start"
  grep -qx "tls-library not-loaded" "$home/report" || fail "the TLS library loads at start"
  grep -qx "image-plugins not-loaded" "$home/report" || fail "image format plugins load at start"
  local opened
  opened=$(sed -n 's/^opened //p' "$home/report")
  [ -n "$opened" ] || fail "Quick Help opened nothing"
  [ "$(realpath "$opened")" = "$(realpath "$help")" ] || fail "Quick Help opened $opened"
  [ -f "$home/config/quill/registry" ] || fail "the settings were not written in the given folder"
}

case "$1" in
  tree)
    rm -rf "$ROOT"
    # By component, so the build's install_manifest.txt (the list a user's
    # uninstall reads) stays the user's own.
    DESTDIR="$ROOT" cmake --install "$BUILD_DIR" --prefix /usr --component Unspecified >/dev/null
    check_tree "$ROOT"
    ;;
  command-line)
    check_command_line "$ROOT/usr/bin/quill"
    ;;
  window)
    check_window "$ROOT/usr/bin/quill" "$ROOT/$share/quill/quill-help.htm"
    # The program in the build tree takes the page beside it.
    check_window "$2" "$(dirname "$2")/quill-help.htm"
    ;;
  deb)
    # By component too, for the same install_manifest.txt.
    cpack --config "$BUILD_DIR/CPackConfig.cmake" -B "$work/package" \
      -D "CPACK_INSTALL_CMAKE_PROJECTS=$BUILD_DIR;Quill;Unspecified;/" >/dev/null
    deb=$(ls "$work"/package/quill_*.deb)
    [ "$(dpkg-deb --field "$deb" Package)" = quill ] || fail "package name"
    [ "$(dpkg-deb --field "$deb" Version)" = "$VERSION" ] || fail "package version"
    [ "$(dpkg-deb --field "$deb" Section)" = net ] || fail "package section"
    depends=$(dpkg-deb --field "$deb" Depends)
    # The keyring library opens libsecret itself: no library names it.
    for lib in libqt6widgets6 libqt6multimedia6 libssl3 libqt6keychain1 libsecret-1-0 libc6; do
      grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
    done
    description=$(dpkg-deb --field "$deb" Description)
    grep -q "^ Quill talks to one IRC server" <<<"$description" || fail "description: $description"
    contents=$(dpkg-deb --contents "$deb")
    for f in "${expected_files[@]}"; do
      grep -q " \./$f$" <<<"$contents" || fail "the package lacks $f"
    done
    # Installed for real only by root (or sudo without a password), never over
    # a Quill the machine already has, one test run at a time.
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then
      if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
        sudo="sudo -n"
      else
        echo "not root: the package is built and checked, not installed"
        exit 0
      fi
    fi
    exec 9>/tmp/quill-package-test.lock
    flock 9
    if dpkg-query -W -f='${Status}' quill 2>/dev/null | grep -q "install ok installed"; then
      echo "a Quill package is installed already: left alone"
      exit 0
    fi
    apt="$sudo apt-get -o DPkg::Lock::Timeout=120 -y -qq --no-install-recommends"
    export DEBIAN_FRONTEND=noninteractive
    if ! $apt install "$deb" >/dev/null; then
      $apt purge quill >/dev/null 2>&1 || true
      fail "the package does not install"
    fi
    status=0
    (
      check_tree /
      check_command_line /usr/bin/quill
      check_window /usr/bin/quill /usr/share/quill/quill-help.htm
    ) || status=$?
    $apt purge quill >/dev/null
    [ ! -e /usr/bin/quill ] || fail "removing the package left /usr/bin/quill"
    [ ! -e /usr/share/quill ] || fail "removing the package left /usr/share/quill"
    [ ! -e "/$module_dir" ] || fail "removing the package left /$module_dir"
    exit "$status"
    ;;
  *)
    fail "unknown step $1"
    ;;
esac
