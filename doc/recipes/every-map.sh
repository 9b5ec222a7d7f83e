find . -type f -iname '*.tdb' -exec velkin {} +
