#!/bin/sh
# The kernel objects of the wider CPU levels may define no symbol that the
# linker merges across objects (weak or unique: inline functions, template
# instances, their static data). The linker keeps one copy of such a symbol
# for the whole library, and the copy from a wider level would then run on
# processors that only have the baseline.
#   levels_share_no_code.sh OBJECT...   (the library's objects)
status=0 checked=0
for object in "$@"; do
  case $object in
  *.avx2.cpp.o | *.avx512.cpp.o) ;;
  *) continue ;;
  esac
  checked=$((checked + 1))
  shared=$(nm --defined-only -C "$object" | awk '$2 ~ /^[WVu]$/')
  if [ -n "$shared" ]; then
    echo "$object defines code that other levels may share:"
    echo "$shared"
    status=1
  fi
done
echo "$checked objects of wider levels checked"
[ "$checked" -gt 0 ] || { echo "no objects of wider levels given"; exit 1; }
exit $status
