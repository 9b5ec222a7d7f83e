Get-ChildItem -Recurse -File -Filter *.tdb | ForEach-Object {
  $m = velkin $_.FullName | Select-String '^  FID: (..) (..)$'
  if ($m) {
    $lo, $hi = $m.Matches[0].Groups[1].Value, $m.Matches[0].Groups[2].Value
    [pscustomobject]@{ FamilyId = [Convert]::ToInt32($hi + $lo, 16); Bytes = "$lo $hi"; File = $_.FullName }
  }
} | Group-Object FamilyId | Where-Object Count -gt 1 | ForEach-Object Group
