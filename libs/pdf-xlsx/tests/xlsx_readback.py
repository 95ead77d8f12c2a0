#!/usr/bin/env python3
"""What openpyxl reads from workbooks, one JSON object a line per file: the
creation date, and every sheet's name, cells (each as [type, value]:
"float", "str" or null for an empty cell) and column widths.

Exits 77 when openpyxl is not installed.
"""
import json
import sys

try:
    import openpyxl
    from openpyxl.utils import get_column_letter
except ImportError:
    print("openpyxl is not installed", file=sys.stderr)
    sys.exit(77)


def cell(value):
    if value is None:
        return None
    if isinstance(value, bool):
        return ["bool", value]
    if isinstance(value, (int, float)):
        return ["float", float(value)]
    return ["str", value]


def main(path):
    wb = openpyxl.load_workbook(path)
    sheets = []
    for ws in wb.worksheets:
        rows = [[cell(v) for v in row] for row in ws.iter_rows(values_only=True)]
        widths = {}
        for key, dim in ws.column_dimensions.items():
            if dim.width is not None and dim.customWidth:
                for c in range(dim.min or 0, (dim.max or 0) + 1):
                    if c:
                        widths[get_column_letter(c)] = dim.width
        sheets.append({"name": ws.title, "rows": rows, "widths": widths})
    created = wb.properties.created
    print(json.dumps({"created": created.strftime("%Y-%m-%dT%H:%M:%SZ") if created else None, "sheets": sheets}))


if __name__ == "__main__":
    for path in sys.argv[1:]:
        main(path)
