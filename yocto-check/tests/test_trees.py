"""Unit tests of what the pins of the trees say (yocto-check/yocto_check/trees.py).

usage: python3 -m unittest discover -s yocto-check/tests
"""

import copy
import json
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

from yocto_check import trees  # noqa: E402: found through the path above

COMMIT = "b39f4146de84a5a7fa93d1ed4ed9e0b8bf4dab3e"
PINS = {
    "sources": {
        "poky": {"url": "https://git.example.org/poky", "variable": "POKY_GIT_URL"},
        "openembedded-core": {"url": "https://git.example.org/oe-core", "variable": "OE_CORE_GIT_URL"},
        "bitbake": {"url": "https://git.example.org/bitbake", "variable": "BITBAKE_GIT_URL"},
        "anytree": {"url": "https://git.example.org/anytree", "variable": "ANYTREE_GIT_URL"},
    },
    "releases": [
        {"release": "sumo", "every_change": True, "bitbake": "1.38.0",
         "trees": [{"source": "poky", "version": "2.5.3", "branch": "sumo", "commit": COMMIT}]},
        {"release": "thud", "every_change": False, "bitbake": "1.40.0",
         "trees": [{"source": "poky", "version": "2.6.4", "branch": "thud", "commit": COMMIT}]},
        {"release": "master", "every_change": True, "bitbake": "2.19.0",
         "trees": [{"source": "openembedded-core", "branch": "master"},
                   {"source": "bitbake", "branch": "master"}]},
    ],
    "linter": [{"source": "anytree", "tag": "2.13.0", "commit": COMMIT, "python_path": "src"}],
    "cpython": {"url": "https://ftp.example.org/python", "variable": "CPYTHON_URL",
                "versions": [{"version": "3.7.16", "sha256": "8" * 64},
                             {"version": "2.7.18", "sha256": "b" * 64}]},
}


def broken(change):
    pins = copy.deepcopy(PINS)
    change(pins)
    return json.dumps(pins)


class Load(unittest.TestCase):
    def test_the_projects_pins_load_and_every_change_is_among_them(self):
        pins = trees.load(trees.PINS.read_text())
        self.assertLess(set(trees.release_names(pins, trees.EVERY_CHANGE)),
                        set(trees.release_names(pins)))
        self.assertEqual(trees.release_names(pins)[-1], "master")

    def test_pins_that_cannot_be_fetched_are_refused_saying_why(self):
        for change, said in (
                (lambda p: p["releases"][0]["trees"][0].update(commit="b39f414"), "not a full commit hash"),
                (lambda p: p["releases"][2]["trees"][0].pop("branch"), "neither a commit nor a branch"),
                (lambda p: p["releases"][1].update(release="sumo"), "pinned twice"),
                (lambda p: p["releases"][0]["trees"][0].update(source="poky-mirror"), "from no source"),
                (lambda p: p["sources"]["poky"].pop("variable"), "a variable that overrides it"),
                (lambda p: p["releases"][0].update(trees=[]), "needs a poky tree"),
                (lambda p: p["linter"][0].update(source="nowhere"), "^linter: tree 'nowhere' is from no source"),
                (lambda p: p["releases"][1].pop("bitbake"), "^thud names no BitBake version"),
                (lambda p: p["cpython"].pop("variable"), "^cpython needs a url and a variable"),
                (lambda p: p["cpython"]["versions"][0].update(sha256="8" * 63), "3.7.16's sha256 .* is not 64"),
                (lambda p: p["cpython"]["versions"][0].update(sha256="8" * 63 + "G"), "3.7.16's sha256 .* is not 64"),
                (lambda p: p["cpython"]["versions"][1].update(version="2.7"), "'2.7' is not a release's version"),
                (lambda p: p["cpython"]["versions"].append({"version": "3.6.15", "sha256": "6" * 64}),
                 "two releases of Python 3"),
                (lambda p: p["cpython"]["versions"][0].update(version="3.9.18"),
                 "^sumo's BitBake 1.38.0 needs Python 3.5 to 3.7, and cpython pins 3.9.18"),
                (lambda p: p["cpython"]["versions"].pop(1),
                 "^sumo's BitBake 1.38.0 needs Python 2.7, and cpython pins no Python 2"),
                (lambda p: p.pop("cpython"),
                 "^sumo's BitBake 1.38.0 needs Python 3.5 to 3.7, and cpython pins no Python 3")):
            with self.subTest(said=said):
                with self.assertRaisesRegex(trees.PinError, said):
                    trees.load(broken(change))
        with self.assertRaisesRegex(trees.PinError, "not JSON"):
            trees.load("{")


class Pythons(unittest.TestCase):
    def test_a_release_gets_the_pinned_pythons_that_its_bitbake_needs_python_3_first(self):
        dunfell = {"release": "dunfell", "bitbake": "1.46.0"}
        for releases, versions in (([PINS["releases"][0]], ["3.7.16", "2.7.18"]),
                                   ([dunfell], ["3.7.16"]),
                                   ([PINS["releases"][2]], []),
                                   ([dunfell, *PINS["releases"]], ["3.7.16", "2.7.18"])):
            with self.subTest(releases=[r["release"] for r in releases]):
                self.assertEqual([p["version"] for p in trees.pythons(PINS, releases)], versions)
        without_cpython = {k: v for k, v in PINS.items() if k != "cpython"}
        self.assertEqual(trees.pythons(without_cpython, [PINS["releases"][2]]), [])

    def test_the_source_lies_under_the_pinned_base_or_the_variables(self):
        for environment, address in (
                ({}, "https://ftp.example.org/python/3.7.16/Python-3.7.16.tar.xz"),
                ({"CPYTHON_URL": ""}, "https://ftp.example.org/python/3.7.16/Python-3.7.16.tar.xz"),
                ({"CPYTHON_URL": "file:///srv/cpython/"}, "file:///srv/cpython/3.7.16/Python-3.7.16.tar.xz"),
                ({"CPYTHON_URL": "/srv/cpython"}, "file:///srv/cpython/3.7.16/Python-3.7.16.tar.xz")):
            with self.subTest(environment=environment):
                self.assertEqual(trees.cpython_source(PINS, "3.7.16", environment),
                                 (address, "Python-3.7.16.tar.xz"))


class Choosing(unittest.TestCase):
    def test_names_and_sets_pick_releases_in_the_pins_order_once_each(self):
        for names, picked, linter in (
                (["master", "sumo"], ["sumo", "master"], False),
                (["every-change"], ["sumo", "master"], False),
                (["all", "thud", "linter"], ["sumo", "thud", "master"], True),
                (["linter"], [], True)):
            with self.subTest(names=names):
                releases, wants_linter = trees.chosen(PINS, names)
                self.assertEqual([r["release"] for r in releases], picked)
                self.assertEqual(wants_linter, linter)

    def test_a_name_the_pins_lack_is_refused_with_those_they_have(self):
        with self.assertRaisesRegex(trees.PinError, "no release zeus is pinned; the pins name sumo, thud, master"):
            trees.chosen(PINS, ["sumo", "zeus"])


class Where(unittest.TestCase):
    def test_a_variable_set_points_a_source_elsewhere(self):
        self.assertEqual(trees.url(PINS, "poky", {}), "https://git.example.org/poky")
        self.assertEqual(trees.url(PINS, "poky", {"POKY_GIT_URL": "/srv/poky.git"}), "/srv/poky.git")
        self.assertEqual(trees.url(PINS, "poky", {"POKY_GIT_URL": ""}), "https://git.example.org/poky")

    def test_what_the_check_is_given(self):
        sumo, _, master = PINS["releases"]
        self.assertEqual(trees.check_argument("/t", sumo), "/t/poky-sumo")
        self.assertEqual(trees.check_argument("/t", master),
                         "/t/openembedded-core-master:/t/bitbake-master")
        self.assertEqual(trees.python_path("/t", PINS), "/t/anytree/src")


if __name__ == "__main__":
    unittest.main()
