#!/usr/bin/env python3
"""Makes the page one self-contained file: web/index.html with its style
sheet and its JavaScript modules inlined, velkin's WebAssembly module (which
embeds its .wasm) among them.

    make-page.py INDEX_HTML VELKIN_WEB_MJS OUTPUT_HTML [WORLD_JS]

WORLD_JS is the land of the picture of map sets, made by make-world.mjs in
the build folder; without it, web/world.js is taken as made there.

The modules are plain ES modules that import each other by relative path.
Each is inlined once, after what it imports, into one module script, with
its import lines dropped and its exports made plain declarations; so no two
modules may declare the same top-level name. The page's Content Security
Policy allows that script and that style sheet alone (by hash), WebAssembly,
a worker made of that script (main.js), and no connection of any kind:
nothing the page does can leave the device.
Same inputs, same bytes.
"""
import base64
import hashlib
import re
import sys
from pathlib import Path

IMPORT = re.compile(r"^import\s+(?:\{[^}]*\}|\w+)\s+from\s+'(\./[^']+)';\n", re.M)
EXPORT = re.compile(r"^export\s+(?=(?:async\s+)?function\b|const\b|let\b|class\b)", re.M)
# A module's top-level names, each at the start of a line.
TOP_LEVEL = re.compile(r"^(?:async\s+)?(?:function\*?|const|let|var|class)\s+(\w+)", re.M)
# emscripten's ES module ends by exporting its factory, declared above it.
EXPORT_DEFAULT = re.compile(r"^export default \w+;\n?", re.M)


def bundle(entry: Path, made: dict) -> str:
    """`made` gives the file that stands for a module of that name: those
    made by the build rather than kept in web/."""
    done = []
    parts = []

    def add(path: Path, stack: tuple):
        if path in done:
            return
        if path in stack:
            sys.exit(f"make-page: import cycle through {path}")
        source_path = made.get(path.name, path)
        text = source_path.read_text(encoding="utf-8")
        for dependency in IMPORT.findall(text):
            add((path.parent / dependency).resolve(), stack + (path,))
        text = EXPORT_DEFAULT.sub("", EXPORT.sub("", IMPORT.sub("", text)))
        # The script also runs as the page's worker, a classic one: a module
        # worker made from a file:// page's blob: is refused by Chromium.
        # emscripten names its own place with import.meta, which only a
        # module has; the page's address (or the worker's) does as well,
        # since the module embeds its .wasm.
        text = text.replace("import.meta.url", "self.location.href")
        if "import.meta" in text:
            sys.exit(f"make-page: {path.name}: import.meta, which the page's worker (a classic script) cannot run")
        if re.search(r"^\s*(import|export)\b", text, re.M):
            sys.exit(f"make-page: {path.name}: an import or export this script cannot inline")
        done.append(path)
        parts.append(text if text.endswith("\n") else text + "\n")

    add(entry.resolve(), ())
    # One script: a name declared twice would stop it as it starts.
    declared = {}
    for path, text in zip(done, parts):
        for name in TOP_LEVEL.findall(text):
            if name in declared:
                sys.exit(f"make-page: {name} is declared by both {declared[name].name} and {path.name}")
            declared[name] = path
    return "".join(parts)


def sha256(text: str) -> str:
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode("utf-8")).digest()).decode() + "'"


def main() -> None:
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    index, module_file, output = Path(sys.argv[1]), Path(sys.argv[2]), Path(sys.argv[3])
    made = {module_file.name: module_file}
    if len(sys.argv) == 5:
        made["world.js"] = Path(sys.argv[4])
    html = index.read_text(encoding="utf-8")
    web = index.parent

    style = re.search(r'<link rel="stylesheet" href="([^"]+)">', html)
    script = re.search(r'<script type="module" src="([^"]+)"></script>', html)
    if not style or not script:
        sys.exit("make-page: index.html needs one style sheet link and one module script")
    css = "\n" + (web / style.group(1)).read_text(encoding="utf-8")
    js = "\n" + bundle(web / script.group(1), made)
    if "</script" in js.lower() or "</style" in css.lower():
        sys.exit("make-page: a closing tag inside the inlined code would end it early")

    policy = (f"default-src 'none'; script-src {sha256(js)} 'wasm-unsafe-eval'; style-src {sha256(css)}; "
              "img-src data:; form-action 'none'; base-uri 'none'; "
              # emscripten fetches the module's own embedded .wasm from its data: URL.
              "connect-src data:; "
              # The page's work runs in a worker made of the page's own script.
              "worker-src blob:")
    html = html.replace(style.group(0),
                        f'<meta http-equiv="Content-Security-Policy" content="{policy}">\n<style>{css}</style>')
    html = html.replace(script.group(0), f'<script type="module">{js}</script>')
    output.write_text(html, encoding="utf-8", newline="\n")


if __name__ == "__main__":
    main()
