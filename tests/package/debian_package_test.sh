#!/usr/bin/env bash
# Makes the Debian package of a build folder with cpack (the program as already built),
# unpacks it with dpkg-deb and checks what a user gets: a package lintian finds nothing
# wrong with, the control fields, every installed file, valid desktop metadata, a manual
# page that renders cleanly and names every option the program accepts, the guide where the
# program looks for it, and a program that runs from the unpacked tree on system libraries
# alone.
#
# debian_package_test.sh BUILD_FOLDER PACKAGE_VERSION PREFIX DOC_FOLDER FULL_FROM_BINDIR
#                        GUIDE_FROM_FULL
set -uo pipefail
build="$1" version="$2" prefix="$3" docdir="$4" full_from_bindir="$5" guide_from_full="$6"
upstream="${version%-*}" # the program's own version, without the package's revision

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# Ends the test at once where nothing after could be checked.
stop() { echo "FAIL: $*" >&2; exit 1; }

[ -x "$build/src/shell/tuner-melvane" ] || stop "build the program first: ninja -C $build tuner-melvane"

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  stop "cpack -G DEB failed"
fi
debs=("$work"/out/tuner-melvane_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || stop "expected one tuner-melvane_*.deb, found: ${debs[*]}"
deb="${debs[0]}"
echo "package: $(basename "$deb")"

# Debian's own package checker: every error and warning fails (information lines do not).
command -v lintian >/dev/null || stop "lintian is not installed (scripts/install-deps.sh installs it)"
lintian --allow-root "$deb" >"$work/lintian.log" 2>&1
status=$?
if grep -qE '^[EW]: ' "$work/lintian.log"; then
  grep -E '^[EW]: ' "$work/lintian.log" >&2
  fail "lintian reports errors or warnings"
elif [ "$status" -ne 0 ]; then
  cat "$work/lintian.log" >&2
  fail "lintian ended with status $status"
fi

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tuner-melvane ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', expected $version"
[ "$(field Section)" = sound ] || fail "Section is '$(field Section)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
depends="$(field Depends)"
echo "Depends: $depends"
# Computed from the program's shared libraries, so the libraries it links must be there.
for library in libc6 libqt6widgets6 libqt6svg6 libpulse0 libmpg123-0 libfftw3-double3; do
  grep -Eq "(^|, )$library( |,|$)" <<<"$depends" || fail "Depends lacks $library"
done

root="$work/root"
dpkg-deb -x "$deb" "$root" || stop "dpkg-deb -x failed"
usr="$root$prefix"
program="$usr/bin/tuner-melvane"
full="$(realpath -m "$usr/bin/$full_from_bindir")"
desktop="$usr/share/applications/com.vexalo.tunermelvane.desktop"
icon="$usr/share/icons/hicolor/scalable/apps/tuner-melvane.svg"
metainfo="$usr/share/metainfo/com.vexalo.tunermelvane.metainfo.xml"
guide="$usr/$docdir/user-guide.html"
man="$usr/share/man/man1/tuner-melvane.1"
[ -f "$man.gz" ] && man="$man.gz"
for file in "$program" "$full" "$desktop" "$icon" "$metainfo" "$guide" "$man"; do
  [ -f "$file" ] || fail "missing ${file#"$root"}"
done
[ -x "$program" ] || stop "the program is missing or not executable"
[ -x "$full" ] || stop "the full program (window, live modes) is missing or not executable"

# The documentation folder holds the licence in Debian's format and the package's changes.
copyright="$usr/$docdir/copyright"
changelog="$usr/$docdir/changelog.Debian.gz"
grep -q '^License: GPL-3.0-or-later$' "$copyright" 2>/dev/null || fail "no GPL-3.0-or-later copyright file"
first="$(zcat "$changelog" 2>/dev/null | head -n 1)"
[ "$first" = "tuner-melvane ($version) unstable; urgency=medium" ] ||
  fail "changelog.Debian.gz starts with '$first'"

# The program, run from the package with nothing but system libraries.
version_line="$(env -u LD_LIBRARY_PATH "$program" --version)"
status=$?
[ "$status" -eq 0 ] || fail "tuner-melvane --version ended with status $status"
[ "$version_line" = "tuner-melvane $upstream" ] || fail "--version printed '$version_line'"
for binary in "$program" "$full"; do
  missing="$(env -u LD_LIBRARY_PATH ldd "$binary" | grep 'not found')"
  [ -z "$missing" ] || fail "libraries of ${binary#"$root"} not found: $missing"
done
# The program on the path hands the live modes over to the full program where it installed
# it; with no sound server there, the full program's own message comes back.
tone_message="$(env -u LD_LIBRARY_PATH PULSE_SERVER="unix:$work/no-server" \
  timeout 20 "$program" --tone A4 --seconds 1 2>&1)"
grep -q "sound server cannot be reached" <<<"$tone_message" ||
  fail "--tone did not reach the full program: $tone_message"
# Where /proc is not mounted the program takes the full program from where the package puts
# it, whatever prefix the build had: in a mount namespace of its own, with /proc hidden and
# the unpacked full program at that place, the same --tone reaches it.
if unshare -m --propagation private sh -c 'mount -t tmpfs none /proc' >/dev/null 2>&1; then
  packaged="$(dirname "${full#"$root"}")"
  tone_message="$(env -u LD_LIBRARY_PATH PULSE_SERVER="unix:$work/no-server" \
    unshare -m --propagation private sh -c 'set -e
      mount -t tmpfs none "$(dirname "$1")"
      mkdir "$1"
      mount --bind "$2" "$1"
      mount -t tmpfs none /proc
      exec timeout 20 "$3" --tone A4 --seconds 1' sh "$packaged" "$(dirname "$full")" "$program" 2>&1)"
  grep -q "sound server cannot be reached" <<<"$tone_message" ||
    fail "without /proc --tone did not reach the packaged full program: $tone_message"
else
  echo "skipped the check without /proc: a mount namespace is not permitted here"
fi
# The full program looks for its guide relative to its own folder (a UTF-16 literal), and
# that place holds the guide in the unpacked tree, away from where the package installs it.
python3 - "$full" "$guide_from_full" <<'PY' || fail "the full program does not look for its guide at $guide_from_full"
import sys
data = open(sys.argv[1], "rb").read()
sys.exit(0 if sys.argv[2].encode("utf-16-le") in data or sys.argv[2].encode() in data else 1)
PY
[ "$(realpath -m "$(dirname "$full")/$guide_from_full")" = "$(realpath "$guide")" ] ||
  fail "$guide_from_full from the full program is not the installed guide ${guide#"$root"}"
# Desktop metadata: valid, and the entry, the metainfo and the icon refer to one another.
if ! appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1; then
  cat "$work/appstream.log" >&2
  fail "appstreamcli validate rejects the metainfo"
fi
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
else
  echo "desktop-file-validate is not installed: the desktop entry is checked by its keys only"
fi
python3 - "$metainfo" "$desktop" "$upstream" "$usr" <<'PY' || fail "desktop entry and metainfo disagree"
import configparser, os, sys
import xml.etree.ElementTree as ET
metainfo, desktop, version, usr = sys.argv[1:]
ok = True
def check(cond, message):
    global ok
    if not cond:
        print("  " + message, file=sys.stderr)
        ok = False
component = ET.parse(metainfo).getroot()
cid = component.findtext("id")
name = os.path.basename(desktop)
check(cid + ".desktop" == name, f"metainfo id {cid} is not the desktop file's name {name}")
check(component.findtext("launchable") == name, "the launchable is not the desktop file")
check(component.findtext("project_license") == "GPL-3.0-or-later", "project_license")
releases = component.findall("releases/release")
check(releases and releases[0].get("version") == version,
      f"the newest release is not {version}")
entry = configparser.ConfigParser(interpolation=None, strict=True)
entry.optionxform = str
entry.read(desktop, encoding="utf-8")
group = entry["Desktop Entry"]
for key in ("Type", "Name", "Exec", "Icon", "Categories"):
    check(key in group, f"the desktop entry has no {key}")
check(group.get("Type") == "Application", "Type is not Application")
executable = group.get("Exec", "").split()[0] if group.get("Exec") else ""
check(os.path.isfile(os.path.join(usr, "bin", executable)), f"Exec {executable} is not in the package")
icon = group.get("Icon", "")
check(os.path.isfile(os.path.join(usr, "share/icons/hicolor/scalable/apps", icon + ".svg")),
      f"Icon {icon} is not in the package")
sys.exit(0 if ok else 1)
PY

# The manual page renders without a warning and names every option the program's usage
# text lists.
MANWIDTH=80 man --warnings -l "$man" >"$work/man.txt" 2>"$work/man.err"
status=$?
[ "$status" -eq 0 ] || fail "man -l ended with status $status"
if [ -s "$work/man.err" ]; then
  cat "$work/man.err" >&2
  fail "man -l warned"
fi
grep -q "^NAME" "$work/man.txt" || fail "the manual page has no NAME section"
grep -qF "tuner-melvane $upstream" "$work/man.txt" || fail "the manual page is not of version $upstream"
options="$(env -u LD_LIBRARY_PATH "$program" --help | grep -oE '(^|[^[:alnum:]])(--[a-z0-9-]+|/[a-z])\b' \
  | grep -oE '(--[a-z0-9-]+|/[a-z])' | sort -u)"
[ -n "$options" ] || fail "--help listed no options"
for option in $options; do
  grep -qF -- "$option" "$work/man.txt" || fail "the manual page does not describe $option"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "the package holds a working program with its desktop entry, icon, metainfo, guide and manual page"
