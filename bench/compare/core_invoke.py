"""Runs commands of the application core through `folivane-tool invoke` for
the comparison scripts (imported, not run)."""
import json
import subprocess


def run(cmd, timeout=300, **kw):
    """Exit status, standard output and standard error of a command."""
    try:
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout, **kw)
    except subprocess.TimeoutExpired:
        return -1, "", "timed out"
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def invoke(tool, pdf, commands, save=None, keep_going=False, timeout=600):
    """The answer records ({"command": ..., "ok" or "error": ...}) of the
    commands (name, arguments) run in turn on the document, which is saved
    over `save` afterwards when one is given."""
    cmd = [tool, "invoke"] + (["--keep-going"] if keep_going else []) + ["--open", pdf]
    if save:
        cmd += ["--save", save]
    for name, args in commands:
        cmd += [name, json.dumps(args)]
    _, out, _ = run(cmd, timeout=timeout)
    answers = []
    for line in out.splitlines():
        try:
            record = json.loads(line)
        except ValueError:
            continue
        if "command" in record:
            answers.append(record)
    return answers
