Get-ChildItem -Recurse -File -Filter *.tdb | ForEach-Object { velkin $_.FullName }
