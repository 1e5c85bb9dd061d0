#!/usr/bin/env bash
# Every target the README lists runs by that name through scripts/fuzz for a second, on
# the targets this build made; a name it does not know is refused with the names.
#   by_name.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$1 build=$2
names=$(sed -n 's/^| `\(fuzz_[a-z_]*\)` |.*/\1/p' "$source_dir/tests/fuzz/README.md" | sort)
if [ -z "$names" ]; then
  echo "FAILED: no target named in tests/fuzz/README.md"
  exit 1
fi
failed=0
listed=$("$source_dir/scripts/fuzz" 2>&1 | sed -n 's/^  \(fuzz_[a-z_]*\)$/\1/p' | sort)
if [ "$listed" != "$names" ]; then
  echo "FAILED: scripts/fuzz lists other targets than the README:"
  diff <(echo "$names") <(echo "$listed")
  failed=1
fi
refused=$("$source_dir/scripts/fuzz" fuzz_no_such_target 1 2>&1)
status=$?
if [ $status -ne 2 ] || ! grep -q 'no target "fuzz_no_such_target"' <<<"$refused"; then
  echo "FAILED: an unknown name gave status $status: $refused"
  failed=1
fi
for name in $names; do
  grep -qx "  $name" <<<"$refused" || { echo "FAILED: the refusal does not list $name"; failed=1; }
  if ! out=$(TALVORIN_FUZZ_BUILD=$build "$source_dir/scripts/fuzz" "$name" 1 2>&1); then
    echo "FAILED: scripts/fuzz $name 1:"
    tail -n 20 <<<"$out"
    failed=1
  else
    echo "$name: ran by name"
  fi
done
exit $failed
