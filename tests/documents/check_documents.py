"""Checks every document in a folder against the JSON Schema of the program's
reports and --json output (Debian's python3-jsonschema), and names each one
that does not match with the path of the member at fault.

    python3 check_documents.py SCHEMA FOLDER [--require-every-kind]

A folder without documents passes (the tests that ran wrote none) unless
--require-every-kind is given: then it must hold at least one report, one
action document and one status document (the test command checks a whole
run's folder so).
"""
import json
import pathlib
import sys

import jsonschema


def main() -> int:
    schema = json.loads(pathlib.Path(sys.argv[1]).read_text(encoding="utf-8"))
    jsonschema.Draft7Validator.check_schema(schema)
    validator = jsonschema.Draft7Validator(schema)
    folder = pathlib.Path(sys.argv[2])
    require_every_kind = "--require-every-kind" in sys.argv[3:]
    files = sorted(folder.glob("*.json")) if folder.is_dir() else []
    if not files and not require_every_kind:
        print(f"no documents in {folder}: none of the tests that ran wrote one")
        return 0
    kinds = {}
    bad = 0
    for path in files:
        try:
            document = json.loads(path.read_text(encoding="utf-8"))
        except (ValueError, UnicodeDecodeError) as error:
            print(f"{path.name}: not JSON: {error}", file=sys.stderr)
            bad += 1
            continue
        kind = "status document" if "generated_at" in document else (
            "action document" if "units" in document else "report")
        kinds[kind] = kinds.get(kind, 0) + 1
        errors = sorted(validator.iter_errors(document), key=lambda e: list(e.absolute_path))
        if errors:
            bad += 1
            for error in errors[:5]:
                where = "/".join(str(part) for part in error.absolute_path) or "(top)"
                print(f"{path.name} ({kind}): {where}: {error.message[:300]}", file=sys.stderr)
    summary = ", ".join(f"{count} {kind}s" for kind, count in sorted(kinds.items()))
    print(f"{len(files)} documents ({summary}); {bad} do not match the schema")
    missing = [kind for kind in ("report", "action document", "status document") if kind not in kinds]
    if require_every_kind and missing:
        print(f"no {', no '.join(missing)} among the documents the tests kept", file=sys.stderr)
        return 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
