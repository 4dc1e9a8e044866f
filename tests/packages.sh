#!/usr/bin/env bash
# Installs from Debian's packages what the build and the tests need and this machine lacks (as root, or through
# sudo), saying what it installs; does nothing when all is there. tests/run_all.sh runs it first.
set -euo pipefail

export DEBIAN_FRONTEND=noninteractive

# Packages wanted, each with the command (or the file) whose absence means it is missing.
missing=()
need() {
    local package=$1 probe=$2
    if [[ ${probe} == /* ]]; then
        [[ -e ${probe} ]] || missing+=("${package}")
    else
        command -v "${probe}" >/dev/null 2>&1 || missing+=("${package}")
    fi
}
need cmake cmake
need ninja-build ninja
need g++ g++
need python3 python3
need pkg-config pkg-config
need libicu-dev /usr/include/unicode/utrans.h
# The mail tests read messages back with Debian's Python (another python3 may come first on PATH), and an
# attachment's type comes from the system's list of media types.
need python3 /usr/bin/python3
need media-types /etc/mime.types
# Letters as PDF: cairo and pango to build the PDF module, poppler's tools to read PDF back in the tests, and
# enscript and Ghostscript for the benchmark's side-by-side route.
need libcairo2-dev /usr/include/cairo/cairo-pdf.h
need libpango1.0-dev /usr/include/pango-1.0/pango/pangocairo.h
need poppler-utils pdftotext
need enscript enscript
need ghostscript ps2pdf
# Letters by email: libcurl for the SMTP module; the tests' SMTP server (aiosmtpd under Debian's Python), openssl
# for its throwaway certificate, and msmtp as the sendmail program.
need libcurl4-openssl-dev curl-config
need python3-aiosmtpd /usr/lib/python3/dist-packages/aiosmtpd
need openssl openssl
need msmtp msmtp
# GoogleTest is built from Debian's sources when it is not installed; only with neither is a package needed.
if [[ ! -e /usr/src/googletest/googletest/CMakeLists.txt ]]; then
    need libgtest-dev /usr/include/gtest/gtest.h
fi

if ((${#missing[@]} > 0)); then
    echo "=== installing: ${missing[*]}"
    sudo=()
    if [[ $(id -u) -ne 0 ]]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "not root and no sudo: cannot install ${missing[*]}" >&2
            exit 1
        fi
        sudo=(sudo)
    fi
    "${sudo[@]}" apt-get update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
