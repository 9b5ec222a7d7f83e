for /r %f in (*.tdb) do @velkin "%f"
