find . -type f -iname '*.tdb' -exec velkin {} + | tr -d '\r' |
awk -v hex=0123456789ABCDEF '
  function byte(s) { return 16 * index(hex, substr(s, 1, 1)) + index(hex, substr(s, 2, 1)) - 17 }
  /^File / { file = substr($0, 6) }
  /^  FID: / { print byte($2) + 256 * byte($3) "\t" $2 " " $3 "\t" file }' |
LC_ALL=C sort -n | awk -F '\t' '{ id[NR] = $1; line[NR] = $0; n[$1]++ }
  END { for (i = 1; i <= NR; i++) if (n[id[i]] > 1) print line[i] }'
