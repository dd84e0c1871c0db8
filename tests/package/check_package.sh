#!/usr/bin/env bash
# Builds the Debian package from a build tree and holds it to lintian: any
# error or warning fails. Also checks what lintian cannot know: the manual
# pages say what the programs' own usage texts say, and the changelog's
# latest entry is this version.
#
#   check_package.sh BUILD_DIR WORK_DIR VERSION
set -euo pipefail
build=$1
work=$2
version=$3

for tool in cpack lintian dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "FAIL: $tool is missing (scripts/setup.sh installs it)"
    exit 1
  fi
done

rm -rf "$work"
mkdir -p "$work"
# cpack installs the build tree as it stands (programs, manual pages, changelog) and packs it.
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack could not build the package"
  exit 1
fi
deb=$(find "$work" -maxdepth 1 -name "qm7rt-station_${version}_*.deb" | head -n1)
if [ -z "$deb" ]; then
  cat "$work/cpack.log"
  echo "FAIL: no qm7rt-station_${version}_*.deb in $work"
  exit 1
fi
echo "package: $deb"

failed=0
# Every tag lintian shows, errors and warnings among them; overrides are none of ours.
lintian --tag-display-limit 0 --display-info "$deb" >"$work/lintian.txt" 2>&1 || true
cat "$work/lintian.txt"
if grep -qE '^[EW]: ' "$work/lintian.txt"; then
  echo "FAIL: lintian reports errors or warnings (above)"
  failed=1
fi

root="$work/root"
mkdir -p "$root"
dpkg-deb -x "$deb" "$root"

# Each program's page holds every option its usage text names.
for prog in qm7rt-station qm7rt-cli qm7rt-bench; do
  page="$root/usr/share/man/man1/$prog.1.gz"
  if [ ! -f "$page" ]; then
    echo "FAIL: no manual page $page"
    failed=1
    continue
  fi
  text=$(zcat "$page" | sed 's/\\-/-/g; s/\\e/\\/g')
  usage=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/$prog" --help)
  while IFS= read -r option; do
    if ! grep -qF -- "$option" <<<"$text"; then
      echo "FAIL: $prog's manual page lacks $option of its usage text"
      failed=1
    fi
  done < <(grep -oE -- '--[a-z][a-z-]*' <<<"$usage" | sort -u)
  first=$(head -n1 <<<"$usage" | sed 's/^usage: //')
  if ! grep -qF -- "$first" <<<"$text"; then
    echo "FAIL: $prog's manual page lacks its usage line: $first"
    failed=1
  fi
done

# The certificate's text module, where the programs look for it from /usr/bin.
if [ ! -f "$root/usr/bin/../lib/qm7rt/modules/qm7rt_pdf_text.so" ]; then
  echo "FAIL: no usr/lib/qm7rt/modules/qm7rt_pdf_text.so in the package"
  failed=1
fi

# A version without its own changelog entry would ship an older entry as this one's.
latest=$(zcat "$root/usr/share/doc/qm7rt-station/changelog.gz" | head -n1)
if [[ "$latest" != "qm7rt-station ($version) "* ]]; then
  echo "FAIL: the changelog's latest entry is \"$latest\", not version $version (packaging/changelog)"
  failed=1
fi

[ "$failed" -eq 0 ] && echo "package and lintian: clean"
exit "$failed"
