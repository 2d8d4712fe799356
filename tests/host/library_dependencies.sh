#!/bin/sh
# Fails when the host library that every plug-in links carries the scene-file or import code: a
# dependency on assimp or its decoders (draco, minizip) in its dynamic section, or any nlohmann
# symbol among its symbols.
library=$1
dynamic=$(readelf -d "$library") || { echo "readelf cannot read $library"; exit 1; }
# A library that needs nothing would be a misread, not a pass: it needs at least the C library.
if ! printf '%s\n' "$dynamic" | grep -q 'NEEDED.*libc\.so'; then
    echo "no dynamic section with the C library among its needs in $library"
    exit 1
fi
if printf '%s\n' "$dynamic" | grep -Ei 'NEEDED.*(assimp|draco|minizip)'; then
    echo "$library needs the import libraries above"
    exit 1
fi
symbols=$(readelf -W -s "$library") || exit 1
if printf '%s\n' "$symbols" | grep -q nlohmann; then
    echo "$library holds nlohmann code, $(printf '%s\n' "$symbols" | grep -c nlohmann) symbols:"
    printf '%s\n' "$symbols" | grep nlohmann | head -5
    exit 1
fi
