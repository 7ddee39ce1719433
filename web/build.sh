#!/usr/bin/env bash
# Builds relquery's browser page into build-web/site/ (index.html at its root): the
# evaluator compiled to WebAssembly with emscripten, and the page bundled from web/ with the
# npm packages pinned in web/package-lock.json. Installs only what is missing.
#   web/build.sh            the page
#   web/build.sh --browser  also Chromium, which the page's tests drive
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
command -v emcc >/dev/null || missing+=(emscripten)
command -v cmake >/dev/null || missing+=(cmake)
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
# The module's JSON writer: a header-only library, found in the system's include folder.
[ -e /usr/include/nlohmann/json.hpp ] || missing+=(nlohmann-json3-dev)
if [ "${1:-}" = "--browser" ]; then
    command -v chromium >/dev/null || missing+=(chromium)
fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

# Debian's emscripten runs its JavaScript optimizer with the system's node; with another
# Node.js first on the PATH, that optimizer finds its acorn module only through NODE_PATH.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"

# The page's word lists, written from the evaluator's word table by a program of the host.
mkdir -p build-web
${CXX:-c++} -std=c++20 -O1 -I src web/tools/wordsjs.cpp src/query/words.cpp -o build-web/wordsjs
build-web/wordsjs > web/src/words.js

emcmake cmake -S . -B build-web/wasm -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-web/wasm -j2

# npm ci only when the installed packages are not those of the lock file.
if ! cmp -s web/package-lock.json web/node_modules/.package-lock.ci 2>/dev/null; then
    (cd web && npm ci --no-audit --no-fund)
    cp web/package-lock.json web/node_modules/.package-lock.ci
fi

node web/build.mjs build-web/site build-web/wasm/web/wasm
