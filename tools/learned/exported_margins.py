#!/usr/bin/python3
"""The margins reference.py gives a model file on 10,000 check vectors, for
the C++ test that scores the same vectors with the generated tables and must
get the same bits (learned_evaluate_test.cpp, ExportedModels).

    exported_margins.py MODEL.model OUT.margins

The vectors are not stored: both sides build them from the model's own
thresholds (model_text.vectors: each element one of its input's thresholds,
the doubles beside one, NaN, a zero, an infinity or an ordinary value), so a
fixture of a 105-input model stays a column of margins. One line per vector,
the bits of each margin in hex, four to a line for the line classes.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import numpy as np  # noqa: E402

import model_text  # noqa: E402
import reference  # noqa: E402

ROWS = 10000


def check_vectors(header, trees):
    inputs = int(header["inputs"])
    thresholds = [set() for _ in range(inputs)]
    for tree in trees:
        for node in tree:
            if node[0] == "n":
                thresholds[node[1]].add(node[2])
    return model_text.vectors([model_text.value_table(t) for t in thresholds], ROWS)


def main():
    header, trees = reference.read_model(sys.argv[1])
    margins = reference.margins_of_rows(header, trees, check_vectors(header, trees))
    out = sys.argv[2]
    with open(out + ".part", "w", encoding="utf-8") as f:
        f.write(f"# reference.py margins of {header['model']} on {ROWS} check vectors, the bits of each double in hex\n")
        for row in margins:
            f.write(" ".join(f"{int(np.float64(m).view(np.uint64)):016x}" for m in row) + "\n")
    os.replace(out + ".part", out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
