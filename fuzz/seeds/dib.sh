#!/usr/bin/env bash
# Seeds for dib. An input is a 40-byte header and 12 bytes of colour table or masks, the
# same for the target section, nine 32-bit values (the calls' coordinates and sizes: see
# fuzz/dib.cpp), then the bits.
set -euo pipefail
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 >> 16 & 255)))\\x$(printf %02x $(($1 >> 24 & 255)))"; }
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))"; }
# header <width> <height> <bit count>: plain RGB, no colour table.
header() {
  le32 40; le32 "$1"; le32 "$2"; le16 1; le16 "$3"
  le32 0; le32 0; le32 0; le32 0; le32 0; le32 0
  le32 0; le32 0; le32 0
}
values() { for v in "$@"; do le32 "$v"; done; }
bits() { head -c "$1" /dev/zero | tr '\0' '\125'; }

# A 5:5:5 picture stretched onto a 32-bit section from one column left of the picture:
# the first destination column lies off the source, so the row converter's columns start
# at -1.
{ header 4 2 16; header 8 -8 32; values 0 0 4 2 -1 0 4 2 0; bits 16; } > "$1/555-from-left-of-the-source"
# The same 1:1 and doubled, from inside the picture.
{ header 4 2 16; header 8 -8 32; values 0 0 4 2 0 0 4 2 0; bits 16; } > "$1/555-straight"
{ header 4 2 16; header 8 -8 32; values 0 0 8 4 0 0 4 2 0; bits 16; } > "$1/555-doubled"
# An 8-bit picture onto a bitmap of the display's kind (the second header makes no section).
{ header 4 -2 8; header 0 0 0; values 1 1 4 2 0 0 4 2 0; bits 8; } > "$1/8bit-on-a-bitmap"
