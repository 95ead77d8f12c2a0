#!/usr/bin/python3
"""Checks the scorer's formulas on hand-made cases (run by CTest)."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import score  # noqa: E402
from score import Node  # noqa: E402

TABLE = """<table>
<tr><th>Name</th><th>Q1</th><th>Q2</th></tr>
<tr><td>North</td><td>10</td><td>20</td></tr>
<tr><td>South</td><td>30</td><td>40</td></tr>
</table>"""

DOC = f"""# Report

Opening text of the report.

## Results

- first point
- second point
  1. nested one

{TABLE}

Table 1: Sales by region

## Notes

Closing words.
"""


def leaf(x):
    return Node((x,))


def unit_rename(a, b):
    return 0.0 if a == b else 1.0


class TreeEditDistance(unittest.TestCase):
    def test_known_distances(self):
        # (first tree, second tree, distance with unit costs)
        f = Node(("f",), [Node(("d",), [leaf("a"), Node(("c",), [leaf("b")])]), leaf("e")])
        g = Node(("f",), [Node(("c",), [Node(("d",), [leaf("a"), leaf("b")])]), leaf("e")])
        cases = [
            (leaf("a"), leaf("a"), 0),
            (leaf("a"), leaf("b"), 1),
            (Node(("a",), [leaf("b"), leaf("c")]), leaf("a"), 2),
            (Node(("a",), [leaf("b")]), Node(("a",), [leaf("c"), leaf("b")]), 1),
            # The classic pair from Zhang and Shasha's paper: delete one node, insert one.
            (f, g, 2),
        ]
        for a, b, want in cases:
            with self.subTest(want=want):
                self.assertEqual(score.tree_edit_distance(a, b, unit_rename), want)
                self.assertEqual(score.tree_edit_distance(b, a, unit_rename), want)


class DocumentScores(unittest.TestCase):
    def test_identical_input_scores_one_everywhere(self):
        r = score.score_document(DOC, DOC)
        for m in ("overall", "nid", "nid_s", "teds", "teds_s", "mhs", "mhs_s",
                  "heading_levels", "list_f1", "list_ordinals", "table_f1"):
            self.assertEqual(r[m], 1.0, m)

    def test_empty_prediction_scores_zero(self):
        r = score.score_document(DOC, "")
        for m in ("overall", "nid", "nid_s", "teds", "teds_s", "mhs", "mhs_s", "list_f1", "table_f1"):
            self.assertEqual(r[m], 0.0, m)

    def test_nid_counts_a_substitution_as_two(self):
        self.assertAlmostEqual(score.score_document("abc", "abd")["nid"], 4 / 6)

    def test_undefined_metrics_without_tables_or_headings(self):
        r = score.score_document("Only a paragraph.", "Only a paragraph.")
        self.assertIsNone(r["teds"])
        self.assertIsNone(r["mhs"])
        self.assertEqual(r["overall"], 1.0)
        # A printed sheet: nothing but a table, so no text to read in order.
        r = score.score_document(TABLE, "North 10 20")
        self.assertIsNone(r["nid_s"])
        self.assertIsNotNone(r["nid"])

    def test_table_faults(self):
        # (name, predicted table, TEDS, TEDS-S); the ground-truth tree has 13 nodes
        # (table, 3 rows, 9 cells; the shared root is no node of a table)
        dropped_row = TABLE.replace("<tr><td>South</td><td>30</td><td>40</td></tr>\n", "")
        wrong_span = TABLE.replace("<th>Name</th><th>Q1</th>", '<th colspan="2">Name</th>')
        cases = [
            ("one row dropped", dropped_row, 1 - 4 / 13, 1 - 4 / 13),
            # the spanned header costs a rename, the lost "Q1" header a delete
            ("header cell with a wrong colspan", wrong_span, 1 - 2 / 13, 1 - 2 / 13),
        ]
        for name, pred, want, want_s in cases:
            with self.subTest(name):
                r = score.score_document(TABLE, pred)
                self.assertAlmostEqual(r["teds"], want)
                self.assertAlmostEqual(r["teds_s"], want_s)
        # A changed cell text costs its normalised edit distance in TEDS, nothing in TEDS-S.
        r = score.score_document(TABLE, TABLE.replace("North", "Nirth"))
        self.assertAlmostEqual(r["teds"], 1 - 0.2 / 13)
        self.assertEqual(r["teds_s"], 1.0)

    def test_two_tables_merged_into_one_costs(self):
        second = """<table>
<tr><th>City</th><th>Count</th></tr>
<tr><td>Ghent</td><td>7</td></tr>
</table>"""
        gt = TABLE + "\n\n" + second
        merged = TABLE.replace("</table>", "") + second.replace("<table>\n", "")
        r = score.score_document(gt, merged)
        # Both table nodes deleted and one inserted around all five rows: 3 of 20 nodes.
        self.assertAlmostEqual(r["teds"], 1 - 3 / 20)
        self.assertEqual(r["table_tp"], 1)
        self.assertLess(r["table_f1"], 1.0)

    def test_pipe_table_equals_html_table(self):
        pipe = "| Name | Q1 | Q2 |\n| --- | --- | --- |\n| North | 10 | 20 |\n| South | 30 | 40 |\n"
        a = score.score_document(DOC, DOC)
        b = score.score_document(DOC, DOC.replace(TABLE, pipe))
        for m in ("nid", "nid_s", "teds", "teds_s", "mhs", "table_f1"):
            self.assertAlmostEqual(a[m], b[m], msg=m)

    def test_heading_turned_into_paragraph(self):
        pred = DOC.replace("## Results", "Results")
        r = score.score_document(DOC, pred)
        # The heading node and its content node go, the text moves into the previous
        # content node: MHS-S loses exactly two of the seven nodes.
        self.assertAlmostEqual(r["mhs_s"], 1 - 2 / 7)
        self.assertLess(r["mhs"], r["mhs_s"])

    def test_heading_levels_and_list_ordinals(self):
        flat = DOC.replace("## ", "# ")
        r = score.score_document(DOC, flat)
        self.assertEqual(r["mhs"], 1.0)  # levels are ignored there
        self.assertAlmostEqual(r["heading_levels"], 1 / 3)
        r = score.score_document(DOC, DOC.replace("1. nested one", "- nested one"))
        self.assertEqual(r["list_f1"], 1.0)
        self.assertAlmostEqual(r["list_ordinals"], 2 / 3)

    def test_normalisation(self):
        # Page notes, emphasis markers, superscript and subscript tags and
        # runs of white space do not count.
        noisy = DOC.replace("Opening text", "**Opening** _text_<sup>1</sup>").replace(
            "Closing words.", "<!-- page 1 -->\n\nClosing   words<sub>2</sub>.")
        plain = DOC.replace("Opening text", "Opening text1").replace("Closing words.", "Closing words2.")
        self.assertEqual(score.score_document(plain, noisy)["nid"], 1.0)


class CommittedFixtures(unittest.TestCase):
    def test_ground_truth_scores_one_and_the_same_twice(self):
        import tempfile
        gt = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "fixtures", "structure", "gt")
        outputs = []
        for _ in range(2):
            with tempfile.TemporaryDirectory() as out:
                score.main(["--gt", gt, "--pred", gt, "--engine", "self", "--out", out])
                with open(os.path.join(out, "self.csv"), encoding="utf-8") as f:
                    outputs.append(f.read())
                with open(os.path.join(out, "self.json"), encoding="utf-8") as f:
                    pooled = __import__("json").load(f)["pooled"]
        self.assertEqual(outputs[0], outputs[1])
        self.assertEqual(pooled["documents"], 12)
        self.assertEqual(pooled["overall"], 1.0)


if __name__ == "__main__":
    unittest.main()
