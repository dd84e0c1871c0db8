#!/usr/bin/env bash
# Makes docs/certificate-uncertainty.png and docs/certificate-uncertainty-page2.png:
# the certificate of a record that names its standards, as the customer
# receives it, from the record the certificate tests build (a guard band, a
# point passed, one conditional, one failed; long names).
#   docs/screenshot-certificate.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

QT_QPA_PLATFORM=offscreen QM7RT_KEEP_CERTIFICATE_U="$work/certificate.pdf" \
  "$build/tests/records/test_records" --gtest_filter='CertificatePdf.*' > "$work/test.out" 2>&1 ||
  { cat "$work/test.out" >&2; exit 1; }
pdftoppm -png -r 100 -f 1 -l 2 "$work/certificate.pdf" "$work/page"
cp "$work"/page-1.png "$here/certificate-uncertainty.png"
cp "$work"/page-2.png "$here/certificate-uncertainty-page2.png"
echo "docs/certificate-uncertainty.png, docs/certificate-uncertainty-page2.png"
