#!/bin/sh
# The layer check on its fixture trees: a clean tree passes, every kind of include against the
# table is found, and a table whose layers use each other is refused.
# usage: check_layers_test.sh CHECKER FIXTURES
checker=$1
cd "$2" || exit 1
failed=0
# root | table | exit status | what it prints
while IFS='|' read -r root table status expected; do
    out=$("$checker" --root "$root" --table "$table" 2>&1)
    rc=$?
    if [ "$rc" != "$status" ] || [ "$out" != "$(cat "$expected")" ]; then
        echo "FAIL: --root $root --table $table: exit $rc (wanted $status), printed:"
        echo "$out"
        failed=1
    fi
done <<'CASES'
clean|clean/layers.txt|0|/dev/null
faulty|faulty/layers.txt|1|faulty/expected.txt
clean|cyclic.txt|2|cyclic.expected.txt
CASES
exit $failed
