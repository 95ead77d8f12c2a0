#!/usr/bin/env python3
"""The translation helper's protocol, run against the real program and the
real translator (Apertium with its English-Spanish data).

    protocol_test.py protocol|sentences|strace HELPER

protocol   every edge case of the protocol, checked on the raw output bytes
sentences  20 English sentences, each equal to Apertium's own answer
strace     what the helper runs, for hostile and for good identifiers

Exit 0 when all checks hold, 1 when one fails, 77 when Apertium, its
English-Spanish data or strace is missing.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

APERTIUM = "/usr/bin/apertium"
MODES = "/usr/share/apertium/modes"
SKIP = 77
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def need(path, package):
    if not os.path.exists(path):
        print(f"SKIP: {path} is missing (apt-get install {package})")
        sys.exit(SKIP)


def direct(text, direction="eng-spa"):
    """Apertium's own answer, run as the helper runs it."""
    done = subprocess.run([APERTIUM, "-u", "-f", "txt", direction], input=text.encode(),
                          capture_output=True, env={"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}, check=True)
    return done.stdout.decode()


def line_of(response):
    """The exact line the helper must print for a response."""
    return (json.dumps(response, ensure_ascii=False, separators=(",", ":")) + "\n").encode()


def request(texts, source="en", target="es"):
    return json.dumps({"sourceLanguage": source, "targetLanguage": target, "texts": texts}).encode()


def helper(binary, stdin, extra_env=None):
    # The caller's environment must change nothing: point Apertium's own
    # variables somewhere useless.
    env = dict(os.environ, APERTIUM_DATADIR="/nonexistent", APERTIUM_PATH="/nonexistent")
    env.update(extra_env or {})
    done = subprocess.run([binary], input=stdin, capture_output=True, env=env, timeout=100)
    return done.stdout, done.stderr, done.returncode


def check_one_line(name, out, err, status):
    check(status == 0, f"{name}: exit status {status}")
    check(err == b"", f"{name}: standard error {err!r}")
    check(out.endswith(b"\n") and out.count(b"\n") == 1, f"{name}: not exactly one line: {out[:200]!r}")


def success(texts, translations, source="en", target="es"):
    return {"success": True, "sourceLanguage": source, "targetLanguage": target, "translations": translations}


def failure_prefix():
    return b'{"success":false,"translations":[],"error":"'


def protocol(binary):
    need(APERTIUM, "apertium")
    need(f"{MODES}/eng-spa.mode", "apertium-eng-spa")
    blank = ["", "  ", "\t", "\n", " \t\r\n ", "\u00a0\u3000"]
    padded = "  The invoice is attached.  \n"
    mixed = ["Line one.", "", "  ", "Line two."]
    exact = [
        ("empty batch", request([]), line_of(success([], []))),
        # No pair for English to German, yet nothing is asked of it.
        ("all blank", request(blank, "en", "de"), line_of(success(blank, blank, "en", "de"))),
        ("surrounding white space sent whole", request([padded]), line_of(success([padded], [direct(padded)]))),
        ("blank and non-blank keep their places", request(mixed),
         line_of(success(mixed, [direct("Line one."), "", "  ", direct("Line two.")]))),
        ("identifiers echoed as sent", request(["Good morning."], "EN", "es_ES"),
         line_of(success([], [direct("Good morning.")], "EN", "es_ES"))),
        ("odd identifiers echoed on an empty batch", request([], " x-Klingon/../ ", "ES\u00e9"),
         line_of(success([], [], " x-Klingon/../ ", "ES\u00e9"))),
        ("extra key ignored",
         b'{"extra":[1,{"a":null}],"texts":["Line one."],"targetLanguage":"es","sourceLanguage":"en"}',
         line_of(success([], [direct("Line one.")]))),
        ("slash unescaped", request(["Pay 10/12 by card/cash."]),
         line_of(success([], [direct("Pay 10/12 by card/cash.")]))),
    ]
    for name, stdin, expected in exact:
        out, err, status = helper(binary, stdin)
        check_one_line(name, out, err, status)
        check(out == expected, f"{name}: {out!r} is not {expected!r}")
    out, _, _ = helper(binary, request(["Pay 10/12 by card/cash."]))
    check(b"/" in out and b"\\/" not in out, f"slash: {out!r}")
    print("slash:", out.decode().strip())

    failing = [
        ("empty input", b""),
        ("not JSON", b"hello"),
        ("missing texts", b'{"sourceLanguage":"en","targetLanguage":"es"}'),
        ("null texts", b'{"sourceLanguage":"en","targetLanguage":"es","texts":null}'),
        ("a number among the texts", b'{"sourceLanguage":"en","targetLanguage":"es","texts":["a",3]}'),
        ("no pair", request(["Hello."], "en", "de")),
        ("over 64 MiB", request([]) + b" " * (64 << 20)),
    ]
    for name, stdin in failing:
        out, err, status = helper(binary, stdin)
        check_one_line(name, out, err, status)
        check(out.startswith(failure_prefix()) and out.endswith(b'"}\n'), f"{name}: not the failure shape: {out!r}")
        pairs = json.loads(out, object_pairs_hook=lambda p: p)
        check([k for k, _ in pairs] == ["success", "translations", "error"], f"{name}: keys {pairs}")
        print(f"{name}: {out.decode().strip()}")
    out, _, _ = helper(binary, request(["Hello."], "en", "de"))
    error = json.loads(out)["error"]
    check("'en'" in error and "'de'" in error and "eng-spa" in error, f"no pair: {error}")
    out, _, _ = helper(binary, request([]) + b" " * (64 << 20))
    check(json.loads(out)["error"] == "request larger than 64 MiB", f"over the cap: {out!r}")


SENTENCES = [
    "The invoice is attached.",
    "Line one.",
    "Please pay by 10/12.",
    "Grüße from the office in Zürich.",
    "She said \u201cthank you\u201d and left.",
    "The first line.\nThe second line.",
    "Our prices rose by 5 % last year.",
    "The meeting starts at nine o'clock.",
    "Send the signed contract to the bank.",
    "This document has three pages.",
    "The table shows the results of the survey.",
    "Open the file and print the second page.",
    "Where is the nearest train station?",
    "The weather was cold but sunny.",
    "Our team will answer within two days.",
    "He reads a book every week.",
    "The children are playing in the garden.",
    "Could you check the totals again?",
    "The report is due on Friday/Monday.",
    "Thank you for your order.",
]


def sentences(binary):
    need(APERTIUM, "apertium")
    need(f"{MODES}/eng-spa.mode", "apertium-eng-spa")
    out, err, status = helper(binary, request(SENTENCES))
    check_one_line("sentences", out, err, status)
    answer = json.loads(out)
    check(answer["success"] is True, f"sentences: {answer}")
    translations = answer.get("translations", [])
    check(len(translations) == len(SENTENCES), "sentences: count")
    same = 0
    for text, translated in zip(SENTENCES, translations):
        expected = direct(text)
        check(translated == expected, f"{text!r}: {translated!r} is not {expected!r}")
        same += translated == expected
        print(f"{text!r} -> {translated!r}")
    print(f"{same} of {len(SENTENCES)} equal Apertium's own answer")
    # Regions of the target pick a variant; others fall back to the plain pair.
    spanish = "El color del centro es gris."
    for source, target, direction in [("es", "en-US", "spa-eng_US"), ("es", "en", "spa-eng"),
                                      ("es", "en-GB", "spa-eng")]:
        out, _, _ = helper(binary, request([spanish], source, target))
        got = json.loads(out).get("translations")
        check(got == [direct(spanish, direction)], f"{source} -> {target}: {got} is not {direction}'s answer")
        print(f"{source} -> {target}: {got}")


EXECVE = re.compile(r'^(\d+) +execve\("([^"]*)", \[(.*?)\], .*\) = (-?\d+)')


def traced(binary, stdin, where):
    log = os.path.join(where, "trace")
    # A sanitizer build's leak check cannot run under ptrace; it is off here.
    done = subprocess.run(["strace", "-f", "-qq", "-s", "4096", "-e", "trace=execve", "-o", log, binary],
                          input=stdin, capture_output=True, cwd=where, timeout=100,
                          env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
    check(done.returncode == 0 and done.stderr == b"", f"under strace: status {done.returncode}, {done.stderr[:300]!r}")
    calls = []
    for line in open(log, encoding="utf-8", errors="replace"):
        m = EXECVE.match(line)
        if m:
            args = re.findall(r'"((?:[^"\\]|\\.)*)"', m.group(3))
            calls.append((m.group(2), args, int(m.group(4))))
    return calls


def strace(binary):
    need("/usr/bin/strace", "strace")
    need(APERTIUM, "apertium")
    need(f"{MODES}/eng-spa.mode", "apertium-eng-spa")
    installed = sorted(f[:-5] for f in os.listdir(MODES) if f.endswith(".mode"))
    hostile = ["../../../etc/passwd", "eng-spa; touch x", "$(touch x)", "eng-spa\n", "-l", "en; touch x"]
    with tempfile.TemporaryDirectory() as where:
        for bad in hostile:
            for source, target in [(bad, "es"), ("en", bad)]:
                calls = traced(binary, request(["Hello."], source, target), where)
                out, _, _ = helper(binary, request(["Hello."], source, target))
                error = json.loads(out).get("error", "")
                check(error.startswith("No offline translation "), f"{source!r} -> {target!r}: {out!r}")
                check(len(calls) == 1 and calls[0][0] == os.path.abspath(binary),
                      f"{source!r} -> {target!r}: ran {calls}")
                check(not os.path.exists(os.path.join(where, "x")), f"{source!r} -> {target!r} made a file")
        print(f"{2 * len(hostile)} hostile requests: no execve beyond the helper's own")

        for source, target, direction in [("en", "es", "eng-spa"), ("en-US", "es", "eng-spa"),
                                          ("eng", "es", "eng-spa"), ("es", "en-US", "spa-eng_US")]:
            calls = traced(binary, request(["The invoice is attached.", "Hello."], source, target), where)
            check(len(calls) >= 2, f"{source} -> {target}: {calls}")
            apertium = [c for c in calls if c[0] == APERTIUM]
            check(len(apertium) == 2, f"{source} -> {target}: apertium run {len(apertium)} times")
            for _, args, _ in apertium:
                check(args == [APERTIUM, "-u", "-f", "txt", direction] and direction in installed,
                      f"{source} -> {target}: {args}")
            for program, args, _ in calls[1:]:
                check(program.startswith(("/usr/bin/", "/bin/")), f"{source} -> {target}: ran {program}")
                check(not any("invoice" in a or "Hello" in a for a in args), f"text in arguments: {args}")
            programs = sorted({os.path.basename(c[0]) for c in calls[1:] if c[2] == 0})
            print(f"{source} -> {target}: apertium {direction}; programs run: {', '.join(programs)}")


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("protocol", "sentences", "strace"):
        print(__doc__)
        return 2
    {"protocol": protocol, "sentences": sentences, "strace": strace}[sys.argv[1]](os.path.abspath(sys.argv[2]))
    if failures:
        print(f"{len(failures)} checks failed")
        return 1
    print("all checks hold")
    return 0


if __name__ == "__main__":
    sys.exit(main())
