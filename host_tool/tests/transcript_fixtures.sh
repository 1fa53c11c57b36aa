#!/usr/bin/env bash
# transcript_fixtures.sh GOLDEN OUT_DIR: saved transcripts for qvhost compare to judge, made from
# the golden one: cut short at line 1000, with another case set named in its header (by its
# fingerprint, and by its fingerprint and a name), and with none named (as older qvhost builds
# wrote them).
set -euo pipefail
golden=$1 out=$2
head -n 1000 "$golden" >"$out/cut_transcript.txt"
sed '1s/case set [0-9a-f]*/case set 0123456789abcdef/' "$golden" >"$out/other_case_set.txt"
sed '1s/, case set [0-9a-f]*//' "$golden" >"$out/no_case_set.txt"
sed '1s/case set [0-9a-f]*/case set 0123456789abcdef (folder corpus)/' "$golden" >"$out/named_case_set.txt"
