"""models.toml read and checked: per model its shape, objective, training
values and the missing-value policy of every input."""

import math
import os
import tomllib

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
MODELS_TOML = os.path.join(HERE, "models.toml")
POLICIES = ("zero", "low", "learn")
OBJECTIVES = {"binary:logistic": 1, "multi:softprob": 4}
TRANSFORMS = ("logistic", "softmax", "none")
# The largest single-precision value: xgboost 1.7.4 refuses infinite inputs
# ("Input data contains `inf` or `nan`"), and float(x) < s is false for
# every finite split s alike for x = FLT_MAX and x = inf, so the two train the same.
FLT_MAX = 3.4028234663852886e38
KEYS = {"inputs", "outputs", "parts", "leaves", "depth", "objective", "transform", "missing", "eta",
        "min_child_weight", "lambda", "max_delta_step", *POLICIES}


class ConfigError(Exception):
    pass


def load(path=MODELS_TOML):
    """{name: entry} with entry["policy"] the list of the inputs' words."""
    with open(path, "rb") as f:
        raw = tomllib.load(f)
    return {name: checked(name, entry) for name, entry in raw.items()}


def checked(name, entry):
    def fail(why):
        raise ConfigError(f"models.toml: {name}: {why}")

    unknown = set(entry) - KEYS
    if unknown:
        fail(f"unknown keys {sorted(unknown)}")
    for key in ("inputs", "outputs", "parts", "leaves", "depth", "objective", "transform", "missing", "eta",
                "min_child_weight", "lambda", "max_delta_step"):
        if key not in entry:
            fail(f"no {key}")
    if entry["objective"] not in OBJECTIVES:
        fail(f"objective {entry['objective']} is none of {sorted(OBJECTIVES)}")
    if OBJECTIVES[entry["objective"]] != entry["outputs"]:
        fail(f"{entry['outputs']} outputs do not go with {entry['objective']}")
    if entry["transform"] not in TRANSFORMS:
        fail(f"transform {entry['transform']} is none of {TRANSFORMS}")
    if entry["missing"] not in POLICIES:
        fail(f"missing {entry['missing']} is none of {POLICIES}")
    trees = sum(entry["parts"])
    if not entry["parts"] or min(entry["parts"]) < 1 or trees % entry["outputs"]:
        fail(f"parts {entry['parts']} are no whole rounds of {entry['outputs']} trees")
    for key in ("eta", "min_child_weight", "lambda", "max_delta_step"):
        if not (isinstance(entry[key], (int, float)) and math.isfinite(entry[key]) and entry[key] >= 0):
            fail(f"{key} must be a number of at least 0")
    policy = [entry["missing"]] * entry["inputs"]
    listed = {}
    for word in POLICIES:
        for i in entry.get(word, []):
            if not (isinstance(i, int) and 0 <= i < entry["inputs"]):
                fail(f"{word}: input {i} out of range")
            if i in listed:
                fail(f"input {i} is both {listed[i]} and {word}")
            listed[i] = word
            policy[i] = word
    return dict(entry, name=name, trees=trees, policy=policy)


def inputs_of(entry, word):
    return {i for i, p in enumerate(entry["policy"]) if p == word}


def prepare(entry, x):
    """The rows as xgboost trains on them: each input's NaN by its policy,
    the infinities (and doubles past the single range) at +-FLT_MAX."""
    x = np.array(x, dtype=np.float64, copy=True)
    for i, word in enumerate(entry["policy"]):
        col = x[:, i]
        if word == "zero":
            col[np.isnan(col)] = 0.0
        elif word == "low":
            col[np.isnan(col)] = -FLT_MAX
    np.clip(x, -FLT_MAX, FLT_MAX, out=x)
    return x
