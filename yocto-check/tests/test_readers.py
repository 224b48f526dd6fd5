"""Unit tests of what yocto-check/check-yocto-layer reads and decides
(yocto-check/yocto_check/readers.py), on text that real trees gave: the fixtures
are excerpts of sumo's, scarthgap's and master's bitbake -e, build and package output,
and of diffoscope's report on two builds' packages.

usage: python3 -m unittest discover -s yocto-check/tests
"""

import json
import re
import sys
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))

from yocto_check import readers as check  # noqa: E402: found through the path above

# The commit that sumo's fixture built, from the repository at /work/cr-sumo.
REPOSITORY = "/work/cr-sumo"
REVISION = "c200044e5f02d3793053af760b836f8f9679b644"
ORDER = ("sumo thud warrior zeus dunfell gatesgarth hardknott honister kirkstone langdale "
         "mickledore nanbield scarthgap styhead walnascar whinlatter wrynose").split()


def fixture(name):
    return (HERE / "fixtures" / name).read_text()


def edited(text, old, new):
    """A fixture with one line changed, as a broken tree would give it."""
    assert old in text, f"the fixture has no {old!r} to change"
    return text.replace(old, new)


# The layer README's shape: local.conf blocks, each naming its releases,
# among fences of other languages.
README = """\
```sh
bitbake-layers add-layer /path/to/HelloVelmorane/meta-hellovelmorane
```

```
# sumo to hardknott
IMAGE_INSTALL_append = " hellovelmorane"
```

```
# honister and later
IMAGE_INSTALL:append = " hellovelmorane"
```

```
# any release
HELLOVELMORANE_GIT_BRANCH = "main"
```
"""
OLD = '# sumo to hardknott\nIMAGE_INSTALL_append = " hellovelmorane"\n'
NEW = '# honister and later\nIMAGE_INSTALL:append = " hellovelmorane"\n'
ANY = '# any release\nHELLOVELMORANE_GIT_BRANCH = "main"\n'

# The README's blocks for sumo and for master, as check-yocto-layer appends them.
SUMO_CONF = ('# sumo to hardknott\nIMAGE_INSTALL_append = " hellovelmorane"\n'
             '# sumo to hardknott\nDISTRO_FEATURES_append = " ptest"\n'
             'IMAGE_INSTALL_append = " hellovelmorane-ptest ptest-runner"\n')
MASTER_CONF = SUMO_CONF.replace("sumo to hardknott", "honister and later").replace("_append", ":append")


class Releases(unittest.TestCase):
    def test_versions_compare_by_number(self):
        for version, than, expected in (("1.38.0", "1.40", True), ("1.40.0", "1.40", False),
                                        ("1.9.0", "1.10", True), ("2.8.1", "2.19", True),
                                        ("2.19.0", "2.8", False), ("2.0.0", "1.52", False)):
            with self.subTest(version=version, than=than):
                self.assertEqual(check.older(version, than), expected)

    def test_interpreters_by_bitbake_version(self):
        # sumo, thud, zeus, dunfell, gatesgarth, hardknott, master.
        for version, expected in (("1.38.0", (("3.5", "3.7"), True)),
                                  ("1.40.0", (("3.5", "3.7"), True)),
                                  ("1.44.0", (("3.5", "3.7"), True)),
                                  ("1.46.0", (("3.5", "3.9"), False)),
                                  ("1.48.0", (("3.5", "3.9"), False)),
                                  ("1.50.0", None), ("2.19.0", None)):
            with self.subTest(version=version):
                self.assertEqual(check.interpreters(version), expected)

    def test_python_within_a_span(self):
        for version, span, expected in (("3.7", ("3.5", "3.7"), True), ("3.5", ("3.5", "3.7"), True),
                                        ("3.8", ("3.5", "3.7"), False), ("3.4", ("3.5", "3.7"), False),
                                        ("3.10", ("3.5", "3.9"), False), ("3.9", ("3.5", "3.9"), True),
                                        ("3.10", ("3.8", "3.11"), True), ("3.12", ("3.8", "3.11"), False)):
            with self.subTest(version=version, span=span):
                self.assertEqual(check.within(version, span), expected)

    def test_override_character(self):
        for version, expected in (("1.38.0", "_"), ("1.50.0", "_"), ("1.52.0", ":"), ("2.19.0", ":")):
            with self.subTest(version=version):
                self.assertEqual(check.override(version), expected)

    def test_release_and_bitbake_version_of_a_tree(self):
        for core, expected in (('LAYERSERIES_CORENAMES = "sumo"\n', "sumo"),
                               ('LAYERSERIES_CORENAMES = "wrynose blacksail"\n', "blacksail")):
            with self.subTest(core=core):
                self.assertEqual(check.release(core), expected)
        with self.assertRaises(check.Failure):
            check.release('LAYERSERIES_COMPAT_core = "sumo"\n')
        self.assertEqual(check.bitbake_version('__version__ = "1.38.0"\n'), "1.38.0")
        self.assertIsNone(check.bitbake_version('__version__ = 2\n'))

    def test_series_of_the_layer(self):
        self.assertEqual(check.series(f'LAYERSERIES_COMPAT_hellovelmorane = "{" ".join(ORDER)}"\n'), ORDER)
        with self.assertRaises(check.Failure):
            check.series('LAYERSERIES_COMPAT_core = "sumo"\n')

    def test_qemuarm_of_sumo_and_thud_is_armv5(self):
        thud = ("require conf/machine/include/qemu.inc\n"
                "require conf/machine/include/tune-arm926ejs.inc\n"
                "#require conf/machine/include/tune-arm1136jf-s.inc\n")
        warrior = ("require conf/machine/include/tune-cortexa15.inc\n"
                   "require conf/machine/include/qemu.inc\n")
        commented = "#require conf/machine/include/tune-arm926ejs.inc\n" + warrior
        for text, expected in ((thud, True), (warrior, False), (commented, False)):
            with self.subTest(text=text):
                self.assertEqual(check.qemuarm_is_armv5(text), expected)


class ReadmeBlocks(unittest.TestCase):
    def test_each_release_takes_its_blocks(self):
        for name, kind, expected in (("sumo", "release", OLD), ("thud", "release", OLD),
                                     ("hardknott", "release", OLD), ("honister", "release", NEW),
                                     ("wrynose", "release", NEW),
                                     # master's name is in no layer's list yet.
                                     ("blacksail", "release", NEW),
                                     ("sumo", "any", ANY), ("blacksail", "any", ANY)):
            with self.subTest(release=name, kind=kind):
                self.assertEqual(check.readme_blocks(README, ORDER, name, kind), expected)

    def test_a_block_that_names_no_releases_is_refused_with_its_line(self):
        for first, line in (("# all releases", 6), ("# sumo to blacksail", 6), ("IMAGE_INSTALL += \"x\"", 6)):
            broken = edited(README, "# sumo to hardknott", first)
            with self.subTest(first=first), self.assertRaises(check.Failure) as caught:
                check.readme_blocks(broken, ORDER, "sumo", "release")
            self.assertIn(f"README.md line {line}", str(caught.exception))

    def test_the_layer_readme_gives_every_release_one_line_for_the_package(self):
        readme = (HERE.parent.parent / "meta-hellovelmorane" / "README.md").read_text()
        for name in ORDER + ["blacksail"]:
            blocks = check.readme_blocks(readme, ORDER, name, "release")
            with self.subTest(release=name):
                self.assertEqual(blocks.count('append = " hellovelmorane"'), 1, blocks)
                new = name not in ORDER or ORDER.index(name) >= ORDER.index("honister")
                self.assertIn(":append" if new else "_append", blocks)


    def test_a_setting_takes_only_the_blocks_that_assign_it(self):
        feed = '# any release\nPRSERV_HOST = "localhost:0"\n'
        readme = README + f"\n```\n{feed}```\n"
        for setting, expected in (("PRSERV_HOST", feed), ("HELLOVELMORANE_GIT_BRANCH", ANY),
                                  ("PRSERV", ""), (None, ANY + feed)):
            with self.subTest(setting=setting):
                self.assertEqual(check.readme_blocks(readme, ORDER, "sumo", "any", setting), expected)


LAYER_README = (HERE.parent.parent / "meta-hellovelmorane" / "README.md").read_text()
DEVTOOL = "Changing the program with devtool"


class Devtool(unittest.TestCase):
    def stages(self, readme):
        return [stage for _, ended in check.devtool_stages(check.readme_commands(readme, DEVTOOL))
                for stage in ended]

    def test_the_layer_readme_has_every_stage_in_order(self):
        staged = check.devtool_stages(check.readme_commands(LAYER_README, DEVTOOL))
        self.assertEqual([s for _, ended in staged for s in ended],
                         ["modify", "deploy", "pull", "reset", "rebuild"])
        # The edit comes right after the block that makes the workspace.
        self.assertEqual(staged[0], ("devtool modify hellovelmorane\n", ["modify"]))

    def test_a_workflow_that_misses_a_stage_or_mixes_their_order_is_refused(self):
        pull = re.search(r"^git -C /path.* pull .*$", LAYER_README, re.M).group(0)
        reset = "devtool reset hellovelmorane\nbitbake hellovelmorane\n"
        for fault, readme, named in (
                ("no pull", LAYER_README.replace(pull, "git log"), r"git -C \S+ pull .*"),
                ("no deploy", LAYER_README.replace("devtool deploy-target", "devtool undeploy-target"),
                 "deploy-target"),
                ("reset before the pull", LAYER_README.replace(reset, "").replace(
                    pull, "devtool reset hellovelmorane\n" + pull + "\nbitbake hellovelmorane"),
                 "devtool reset hellovelmorane"),
                ("the rebuild a block of another language", LAYER_README.replace(
                    "```sh\n" + reset, "```console\n" + reset), "devtool reset")):
            with self.subTest(fault=fault), self.assertRaises(check.Failure) as caught:
                self.stages(readme)
            self.assertIn(named, str(caught.exception))
        with self.assertRaises(check.Failure) as caught:
            check.readme_commands(LAYER_README.replace(f"## {DEVTOOL}", "## devtool"), DEVTOOL)
        self.assertIn(f"no section '## {DEVTOOL}'", str(caught.exception))

    def test_the_version_in_pkgdata(self):
        for runtime, expected in (("PN: hellovelmorane\nPKGV: 1.0.0+git\nPKGR: r0.2\n", "1.0.0+git-r0.2"),
                                  ("PKGV: 1.0.0+git2+baeb0fbe51\nPKGR: r0.3\n", "1.0.0+git2+baeb0fbe51-r0.3"),
                                  ("PKGV: 1.0.0+git\n", None), ("", None)):
            with self.subTest(runtime=runtime):
                self.assertEqual(check.pkgdata_version(runtime), expected)


    def test_only_the_section_blocks_are_taken(self):
        blocks = check.readme_commands(LAYER_README, DEVTOOL)
        self.assertFalse([b for b in blocks if "bitbake-layers" in b or "PRSERV_HOST" in b], blocks)


# What devtool's upgrade checks printed for the recipe, on scarthgap and sumo.
HEAD = "e2386c108f8d99c67770e169b0f064310b238690"


class UpgradeChecks(unittest.TestCase):
    def test_latest_version(self):
        for output, expected in (
                ("INFO: Current version: 1.0.0\nINFO: Latest version: 1.0.0\n", ("version", "1.0.0")),
                (f"INFO: Latest commit: {HEAD}\n", ("commit", HEAD)),
                ("NOTE: Current version: 1.0.0\nNOTE: Latest version: 1.0.0\n", ("version", "1.0.0")),
                (f"NOTE: Latest commit: {HEAD}\n", ("commit", HEAD)),
                # What a repository without tags gives, with no setting to follow the branch.
                ("NOTE: Could not list remote\nINFO: Current version: 1.0.0\nINFO: Latest version: \n", None),
                ("", None)):
            with self.subTest(output=output):
                self.assertEqual(check.latest_version(output), expected)

    def test_check_upgrade_status(self):
        for output, expected in (
                (f"hellovelmorane            1.0.0           new commits     None {HEAD} \n",
                 ("new commits", HEAD)),
                ("INFO: hellovelmorane            1.0.0           MATCH           None  \n", ("MATCH", None)),
                ("hellovelmorane            1.0.0           UNKNOWN_BROKEN  None  \n", ("UNKNOWN_BROKEN", None)),
                ("hellovelmorane-ptest      1.0.0           MATCH           None  \n", None),
                ("Parsing recipes...done.\n", None)):
            with self.subTest(output=output):
                self.assertEqual(check.upgrade_status(output), expected)


class ShownVariables(unittest.TestCase):
    def test_values_as_bitbake_e_writes_them(self):
        sumo = check.shown_variables(fixture("sumo-environment.txt"))
        master = check.shown_variables(fixture("master-environment.txt"))
        for shown, name, expected in (
                # Not the pre-expansion value in the comment above it.
                (sumo, "SRC_URI", "git:///work/cr-sumo;protocol=file;usehead=1"),
                (sumo, "AR", "arm-poky-linux-gnueabi-ar"),
                (master, "AR", "arm-oe-linux-gnueabi-gcc-ar"),
                (master, "FILES:hellovelmorane-ptest", " /usr/lib/hellovelmorane/ptest"),
                (sumo, "FILES_hellovelmorane-ptest", "/usr/lib/hellovelmorane/ptest"),
                (sumo, "DESCRIPTION", "HelloVelmorane writes the line 'Hello, Velmorane' to standard "
                 "output as soon as it starts and again after every five-second wait, until a signal ends it."),
                (check.shown_variables('SUMMARY="a \\"quoted\\" word"\n'), "SUMMARY", 'a "quoted" word'),
                (sumo, "base_dep", "def base_dep_prepend(d):\n    if d.getVar('INHIBIT_DEFAULT_DEPS', False):\n"
                 '        return ""\n    return "virtual/arm-poky-linux-gnueabi-gcc '
                 'virtual/arm-poky-linux-gnueabi-compilerlibs virtual/libc"\n')):
            with self.subTest(name=name):
                self.assertEqual(shown.get(name), expected)

    def test_comments_give_no_variables(self):
        shown = check.shown_variables(fixture("sumo-environment.txt"))
        self.assertFalse([name for name in shown if name.startswith("#")])
        self.assertNotIn("pre-expansion", " ".join(shown))


class TakingEffect(unittest.TestCase):
    def test_the_readme_blocks_take_effect(self):
        for name, conf, text, o in (("sumo", SUMO_CONF, fixture("sumo-environment.txt"), "_"),
                                    ("master", MASTER_CONF, fixture("master-environment.txt"), ":")):
            with self.subTest(release=name):
                self.assertEqual(check.not_taking_effect(conf, check.shown_variables(text), o), [])

    def test_a_line_that_did_not_take_effect_is_named(self):
        sumo = fixture("sumo-environment.txt")
        master = fixture("master-environment.txt")
        ptest_only = 'IMAGE_INSTALL=" hellovelmorane-ptest ptest-runner"'
        for case, conf, text, o, line in (
                # "hellovelmorane" is within "hellovelmorane-ptest", but is
                # not a word of it.
                ("package word missing", SUMO_CONF, edited(sumo, 'IMAGE_INSTALL=" hellovelmorane ', ptest_only[:-1]), "_",
                 "IMAGE_INSTALL_append = \" hellovelmorane\""),
                ("ptest feature missing", MASTER_CONF,
                 edited(edited(master, 'DISTRO_FEATURES=" ptest systemd', 'DISTRO_FEATURES=" systemd'),
                        "opengl ptest multiarch", "opengl multiarch"), ":",
                 'DISTRO_FEATURES:append = " ptest"'),
                ("whole value differs", 'HELLOVELMORANE_GIT_BRANCH = "develop"\n', sumo, "_",
                 'HELLOVELMORANE_GIT_BRANCH = "develop"'),
                ("variable not shown", 'HELLOVELMORANE_NO_SUCH = "1"\n', sumo, "_", "HELLOVELMORANE_NO_SUCH"),
                # Sumo's form on master sets a variable of that name, and
                # appends nothing.
                ("old syntax on master", SUMO_CONF, master, ":", "IMAGE_INSTALL_append")):
            with self.subTest(case=case):
                faults = check.not_taking_effect(conf, check.shown_variables(text), o)
                self.assertTrue(faults)
                self.assertIn(line, faults[0])


class Recipe(unittest.TestCase):
    def test_the_recipe_as_built_holds(self):
        for name, text, repository, revision, o in (
                ("sumo", fixture("sumo-environment.txt"), REPOSITORY, REVISION, "_"),
                ("master", fixture("master-environment.txt"), "/work/cr-master",
                 "d2e088652e47f002a6e63cd6f53d60ba793a14ae", ":")):
            with self.subTest(release=name):
                shown = check.shown_variables(text)
                self.assertEqual(check.recipe_faults(shown, repository, revision, o), [])

    def test_each_fault_of_the_recipe_is_named(self):
        sumo = fixture("sumo-environment.txt")
        short = REVISION[:10]
        for case, text, revision, fault in (
                ("following a branch", edited(sumo, 'SRC_URI="git:///work/cr-sumo;protocol=file;usehead=1"',
                                              'SRC_URI="git:///work/cr-sumo;protocol=file;branch=main"'),
                 REVISION, "SRC_URI is not the commit checked out"),
                ("another repository", sumo, "/work/other", "SRC_URI is not the commit checked out"),
                ("another commit checked out", sumo, "0123456789" + REVISION[10:], "not the commit checked out"),
                ("version without the revision",
                 edited(edited(sumo, f'HELLOVELMORANE_CHECK_PKGV="1.0.0+gitAUTOINC+{short}"',
                               'HELLOVELMORANE_CHECK_PKGV="1.0.0"'), f'PV="1.0.0+gitAUTOINC+{short}"', 'PV="1.0.0"'),
                 REVISION, "do not carry +git and the revision"),
                ("PV without the revision that SRCPV gives",
                 edited(sumo, f'PV="1.0.0+gitAUTOINC+{short}"', 'PV="1.0.0+git"'), REVISION,
                 "which SRCPV gives in this release"),
                ("program not packaged", edited(sumo, 'FILES_hellovelmorane="/usr/bin/* ', 'FILES_hellovelmorane="'),
                 REVISION, "does not hold /usr/bin"),
                ("manual not packaged", edited(sumo, "/usr/share/doc /usr/share/man ", "/usr/share/doc "),
                 REVISION, "manual pages"),
                ("no test package", edited(sumo, 'PACKAGES="hellovelmorane-ptest ', 'PACKAGES="'),
                 REVISION, "no hellovelmorane-ptest package"),
                ("test package elsewhere", edited(sumo, 'FILES_hellovelmorane-ptest="/usr/lib/hellovelmorane/ptest"',
                                                  'FILES_hellovelmorane-ptest="/usr/lib/other/ptest"'),
                 REVISION, "no hellovelmorane-ptest package")):
            with self.subTest(case=case):
                repository = revision if revision.startswith("/") else REPOSITORY
                revision = REVISION if revision.startswith("/") else revision
                faults = check.recipe_faults(check.shown_variables(text), repository, revision, "_")
                self.assertTrue(any(fault in f for f in faults), faults)

    def test_the_readme_choice_of_source_reaches_the_recipe(self):
        conf = ('# any release\nHELLOVELMORANE_GIT_URI = "git://git.example.com/hellovelmorane.git;protocol=https"\n'
                'HELLOVELMORANE_GIT_BRANCH = "main"\n'
                'HELLOVELMORANE_SRCREV = "0123456789abcdef0123456789abcdef01234567"\n')
        chosen = fixture("sumo-environment-any.txt")
        self.assertEqual(check.source_choice_faults(conf, check.shown_variables(chosen)), [])
        # The choice did not reach the recipe: bitbake -e shows the default.
        self.assertTrue(check.source_choice_faults(conf, check.shown_variables(fixture("sumo-environment.txt"))))
        self.assertTrue(check.source_choice_faults(conf, check.shown_variables(
            edited(chosen, 'SRCREV="0123456789abcdef0123456789abcdef01234567"', 'SRCREV="AUTOINC"'))))


class Outputs(unittest.TestCase):
    def test_yocto_check_layer_summary(self):
        out = fixture("master-yocto-check-layer.txt")
        self.assertTrue(check.yocto_check_layer_passes(out))
        self.assertFalse(check.yocto_check_layer_passes(edited(out, "meta-hellovelmorane ... PASS",
                                                              "meta-hellovelmorane ... FAIL")))

    def test_parse(self):
        out = fixture("sumo-parse.txt")
        # The warning about the host names no layer, nor does one about the
        # check's own work directory.
        self.assertEqual(check.parse_faults(out), [])
        self.assertEqual(check.parse_faults(
            out + "WARNING: You have included the meta-standins layer, from "
            "/var/tmp/hellovelmorane-yocto-j8o9w1al/poky-sumo-1.38.0/build\n"), [])
        for case, broken in (
                ("error", edited(out, "24 masked, 0 errors.", "24 masked, 1 errors.")),
                ("warning about the recipe", out + "WARNING: /work/main/meta-hellovelmorane/recipes-apps/"
                 "hellovelmorane/hellovelmorane_1.0.0.bb: Unable to get checksum for hellovelmorane SRC_URI\n"),
                ("warning about its variable", out + "WARNING: Variable key FILES_hellovelmorane-ptest "
                 "(/usr/lib/hellovelmorane/ptest) replaces original key FILES_hellovelmorane\n")):
            with self.subTest(case=case):
                self.assertTrue(check.parse_faults(broken))
                self.assertTrue(check.parse_faults(broken, skipped=True))
        # Sumo says so of a layer whose recipe is skipped, as it must be.
        empty = out + ("WARNING: No bb files matched BBFILE_PATTERN_hellovelmorane "
                       "'^/var/tmp/hvw/s2/poky-sumo-1.38.0/exported/HelloVelmorane/meta-hellovelmorane/'\n")
        self.assertTrue(check.parse_faults(empty))
        self.assertEqual(check.parse_faults(empty, skipped=True), [])

    def test_build(self):
        out = fixture("master-build.txt")
        self.assertEqual(check.build_faults(out), [])
        self.assertEqual(check.build_summary(out), "73 tasks, QA notes: none")
        qa = out + ("WARNING: hellovelmorane-1.0.0-r0 do_package_qa: QA Issue: File /usr/bin/HelloVelmorane "
                    "in package hellovelmorane doesn't have GNU_HASH (didn't pass LDFLAGS?) [ldflags]\n")
        self.assertEqual(len(check.build_faults(qa)), 1)
        self.assertEqual(len(check.build_faults(fixture("master-broken-install.txt"))), 4)
        note = out + ("NOTE: hellovelmorane-1.0.0-r0 do_package_qa: QA Issue: hellovelmorane: "
                      "the package is empty [empty-dirs]\n")
        self.assertEqual(check.build_summary(note), "73 tasks, QA notes: empty-dirs")

    def test_each_broken_recipe_fails_where_it_should(self):
        broken_install = fixture("master-broken-install.txt")
        wrong_checksum = fixture("master-wrong-checksum.txt")
        self.assertTrue(check.fails_in_packaging(broken_install))
        self.assertFalse(check.fails_in_packaging(wrong_checksum))
        self.assertTrue(check.fails_over_checksum(wrong_checksum))
        self.assertFalse(check.fails_over_checksum(broken_install))
        self.assertEqual(check.first_error(broken_install),
                         "ERROR: hellovelmorane-1.0.0-r0 do_package: QA Issue: hellovelmorane: "
                         "Files/directories were installed but not shipped in any package:")
        self.assertIsNone(check.first_error(fixture("master-build.txt")))


class Layouts(unittest.TestCase):
    def test_the_tasks_a_build_ran(self):
        out = fixture("scarthgap-build-elsewhere.txt")
        ran = check.tasks_run(out)
        self.assertIn("do_populate_sysroot_setscene", ran)
        self.assertNotIn("do_compile", ran)
        self.assertTrue(all(task.endswith("_setscene") for task in ran), ran)
        compiled = out + "NOTE: recipe hellovelmorane-1.0.0+git-r0: task do_compile: Started\n"
        self.assertIn("do_compile", check.tasks_run(compiled))
        # Another recipe's tasks are not the recipe's.
        other = out + "NOTE: recipe hellovelmorane-check-1.0-r0: task do_compile: Started\n"
        self.assertNotIn("do_compile", check.tasks_run(other.replace("hellovelmorane-check", "zlib")))

    def test_a_skipped_recipe_says_why(self):
        reason = check.skipped_reason(fixture("scarthgap-exported-build.txt"))
        self.assertTrue(reason.startswith("it builds the commit checked out in "), reason)
        self.assertIn("HELLOVELMORANE_GIT_URI", reason)
        self.assertIsNone(check.skipped_reason(fixture("master-build.txt")))

    def test_the_task_hash_in_a_signature_file(self):
        hash_ = "d9a777902a3e45ce2fe0c624e328ec4fea0cfff3bdea2fd0eab99c0633498a37"
        self.assertEqual(check.signature(f"/b/tmp/stamps/armv7a/hellovelmorane/1.0.0+git.do_compile.sigdata.{hash_}"),
                         hash_)
        # Sumo's hashes are MD5s.
        self.assertEqual(check.signature("1.0.0+gitAUTOINC+c764b020a9-r0.do_compile.sigdata."
                                         "0123456789abcdef0123456789abcdef"), "0123456789abcdef0123456789abcdef")
        self.assertIsNone(check.signature(f"1.0.0+git.do_compile.{hash_}"))


class Versions(unittest.TestCase):
    SHOWN = {"PV": "1.0.0+git", "PR": "r0", "HELLOVELMORANE_CHECK_PKGV": "1.0.0+gitAUTOINC+c764b020a9"}
    REVISION = "c764b020a9836b34c78669ba5f3954fa4139429a"
    SUMO = {"PV": "1.0.0+gitAUTOINC+c764b020a9", "PR": "r0",
            "HELLOVELMORANE_CHECK_PKGV": "1.0.0+gitAUTOINC+c764b020a9"}

    def test_the_version_bitbake_s_lists(self):
        self.assertEqual(check.listed_version(fixture("scarthgap-recipes.txt")), "1.0.0+git-r0")
        self.assertEqual(check.listed_version("hellovelmorane   :1:2.0-r3   \n"), "2.0-r3")
        self.assertIsNone(check.listed_version("hellovelmorane-native   :1.0-r0\n"))

    def test_every_place_agrees(self):
        recorded = [("buildhistory's PV", "PV", "1.0.0+git"),
                    ("buildhistory's package PKGV", "PKGV", "1.0.0+git0+c764b020a9"),
                    ("the SPDX document's version", "PV", "1.0.0+git"),
                    ("the revision of the SPDX document's source", "revision", self.REVISION)]
        self.assertEqual(check.version_faults(self.SHOWN, self.REVISION, "1.0.0+git-r0",
                                              "1.0.0+git0+c764b020a9-r0", recorded), [])
        self.assertEqual(check.version_faults(self.SUMO, self.REVISION, "1.0.0+gitAUTOINC+c764b020a9-r0",
                                              "1.0.0+git0+c764b020a9-r0", []), [])

    def test_what_buildhistory_records(self):
        latest = "PV = 1.0.0+git\nPR = r0\nPKGV = 1.0.0+git0+c764b020a9\nRPROVIDES = \n"
        self.assertEqual(check.buildhistory_value(latest, "PV"), "1.0.0+git")
        self.assertEqual(check.buildhistory_value(latest, "PKGV"), "1.0.0+git0+c764b020a9")
        self.assertIsNone(check.buildhistory_value(latest, "PE"))

    def test_what_spdx_documents_say(self):
        source = f"git+file:///work/cr-wrynose@{self.REVISION}"
        two = {"packages": [{"name": "hellovelmorane", "versionInfo": "1.0.0+git", "downloadLocation": "NOASSERTION"},
                            {"name": "hellovelmorane-source-1", "downloadLocation": source}]}
        three = {"@graph": [{"type": "software_Package", "name": "hellovelmorane",
                             "software_packageVersion": "1.0.0+git"},
                            {"type": "software_Package", "name": "work.cr-wrynose",
                             "software_packageVersion": self.REVISION, "software_downloadLocation": source}]}
        for name, document in (("2.2", two), ("3", three)):
            with self.subTest(spdx=name):
                self.assertEqual(check.spdx_versions(document), [("PV", "1.0.0+git"), ("revision", self.REVISION)])
        self.assertEqual(check.spdx_versions({"packages": [{"name": "zlib", "versionInfo": "1.3"}]}), [])

    def test_each_disagreement_is_named(self):
        for case, listed, packaged, recorded, fault in (
                ("bitbake -s", "1.0.0-r0", "1.0.0+git0+c764b020a9-r0", [], "bitbake -s lists 1.0.0-r0"),
                ("package without the revision", "1.0.0+git-r0", "1.0.0+git-r0", [], "the package is versioned"),
                ("package of another commit", "1.0.0+git-r0", "1.0.0+git0+0123456789-r0", [],
                 "the package is versioned"),
                ("buildhistory", "1.0.0+git-r0", "1.0.0+git0+c764b020a9-r0", [("buildhistory's PV", "PV", "1.0.0")],
                 "buildhistory's PV is 1.0.0"),
                ("SPDX source", "1.0.0+git-r0", "1.0.0+git0+c764b020a9-r0",
                 [("the revision of the SPDX document's source", "revision", "0" * 40)], "revision of the SPDX")):
            with self.subTest(case=case):
                faults = check.version_faults(self.SHOWN, self.REVISION, listed, packaged, recorded)
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(fault, faults[0])


class Busybox(unittest.TestCase):
    NEEDS = (HERE.parent.parent / "scripts" / "data" / "busybox.config").read_text()

    def test_sumo_enables_what_the_test_needs_under_the_old_name(self):
        self.assertEqual(check.busybox_missing(fixture("sumo-busybox-defconfig.txt"), self.NEEDS), [])

    def test_an_option_left_out_is_named(self):
        defconfig = fixture("sumo-busybox-defconfig.txt")
        for line, missing in (("CONFIG_FEATURE_FLOAT_SLEEP=y", "CONFIG_FLOAT_DURATION"),
                              ("CONFIG_MKFIFO=y", "CONFIG_MKFIFO")):
            with self.subTest(line=line):
                broken = edited(defconfig, line, f"# {line[:-2]} is not set")
                self.assertEqual(check.busybox_missing(broken, self.NEEDS), [missing])


class ProjectFiles(unittest.TestCase):
    """What the check takes from the project's own files, so that it keeps
    no copy of them."""
    SOURCE = HERE.parent.parent

    def test_the_target_facts_are_read_from_target_env(self):
        facts = check.target_facts((self.SOURCE / "cmake" / "target.env").read_text())
        self.assertEqual(facts["TARGET_TRIPLET"], "arm-linux-gnueabi")
        self.assertTrue(facts["LINK_SYSROOT"].startswith(facts["SYSROOTS"] + "/"))
        self.assertEqual(check.target_facts('# LINK_SYSROOT="commented"\nLINK_SYSROOT = "spaced"\n'), {})

    def test_the_cross_tools_are_those_that_hosttools_lets_through(self):
        tools = check.cross_tools((self.SOURCE / "yocto-check" / "standins" / "conf" /
                                   "standins.conf").read_text())
        for tool in ("gcc", "g++", "ld", "strip", "readelf", "gcc-ranlib"):
            self.assertIn(tool, tools)
        self.assertNotIn("cmake", tools)
        self.assertEqual(check.cross_tools('HOSTTOOLS += "${TARGET_PREFIX}gcc \\\n${TARGET_PREFIX}as ninja"\n'),
                         ["gcc", "as"])

    def test_a_glibc_states_its_version(self):
        for libc, version in ((b"\x7fELF\0GNU C Library (Debian GLIBC 2.31-9) stable release version 2.31.\n", "2.31"),
                              (b"GNU C Library (GNU libc) stable release version 2.27.\n", "2.27"),
                              (b"\x7fELF\0no banner", None)):
            with self.subTest(version=version):
                self.assertEqual(check.libc_version(libc), version)


class Packages(unittest.TestCase):
    @staticmethod
    def files(listing):
        """The fixture's packages: each "== name" line, then its dpkg-deb -c."""
        packages = {}
        for section in listing.split("== ")[1:]:
            name, _, text = section.partition("\n")
            packages[name] = check.deb_files(text)
        return packages

    def test_dpkg_listing(self):
        files = self.files(fixture("sumo-packages.txt"))
        self.assertEqual(files["hellovelmorane"], [("-rwxr-xr-x", "/usr/bin/HelloVelmorane")])
        self.assertIn(("-rw-r--r--", "/usr/share/man/man1/HelloVelmorane.1"), files["hellovelmorane-doc"])

    def test_the_packages_hold_what_they_should(self):
        self.assertEqual(check.package_faults(self.files(fixture("sumo-packages.txt")), "hellovelmorane\n"), [])

    def test_each_fault_of_the_packages_is_named(self):
        listing = fixture("sumo-packages.txt")
        for case, broken, depends, fault in (
                ("test without its run bit", edited(listing, "-rwxr-xr-x root/root      6383",
                                                    "-rw-r--r-- root/root      6383"),
                 "hellovelmorane", "hellovelmorane-ptest does not hold /usr/lib/hellovelmorane/ptest/run-ptest"),
                ("program in another package", edited(listing, "== hellovelmorane\n", "== hellovelmorane-bin\n"),
                 "hellovelmorane", "hellovelmorane does not hold /usr/bin/HelloVelmorane"),
                ("no manual page", edited(listing, "./usr/share/man/man1/HelloVelmorane.1", "./usr/share/man/man1/"),
                 "hellovelmorane", "hellovelmorane-doc does not hold"),
                ("test pulls in the doc only", listing, "hellovelmorane-doc", "does not depend on hellovelmorane"),
                ("test pulls in nothing", listing, "", "does not depend on hellovelmorane")):
            with self.subTest(case=case):
                faults = check.package_faults(self.files(broken), depends)
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(fault, faults[0])


class Reproducible(unittest.TestCase):
    DEBS = {"hellovelmorane_1.0.0+git0+bde5ad4e0c-r0_armel.deb": "3f1c",
            "hellovelmorane-dbg_1.0.0+git0+bde5ad4e0c-r0_armel.deb": "77a0",
            "hellovelmorane-ptest_1.0.0+git0+bde5ad4e0c-r0_armel.deb": "c2d9"}
    PTEST = [("./", {"type": "5", "mode": "0o755", "mtime": 1766620000}),
             ("./usr/lib/hellovelmorane/ptest/run-ptest",
              {"type": "0", "mode": "0o755", "mtime": 1766620000, "size": 6383, "digest": "ab12"}),
             ("./usr/lib/hellovelmorane/ptest/built",
              {"type": "0", "mode": "0o644", "mtime": 1766620000, "size": 29, "digest": "9e01"})]

    def test_the_same_packages_have_no_difference(self):
        self.assertEqual(check.package_differences(self.DEBS, dict(self.DEBS)), ([], []))
        self.assertEqual(check.member_differences(self.PTEST, list(self.PTEST)), [])

    def test_each_difference_between_the_packages_is_named(self):
        ptest = "hellovelmorane-ptest_1.0.0+git0+bde5ad4e0c-r0_armel.deb"
        dbg = "hellovelmorane-dbg_1.0.0+git0+bde5ad4e0c-r0_armel.deb"
        for case, second, expected in (
                ("bytes of two differ", {**self.DEBS, ptest: "c2da", dbg: "77a1"}, ([], [dbg, ptest])),
                ("one missing", {k: v for k, v in self.DEBS.items() if k != dbg},
                 ([f"only the first build made {dbg}"], [])),
                ("one more", {**self.DEBS, "hellovelmorane-doc_1.0.0-r0_armel.deb": "01"},
                 (["only the second build made hellovelmorane-doc_1.0.0-r0_armel.deb"], []))):
            with self.subTest(case=case):
                self.assertEqual(check.package_differences(self.DEBS, second), expected)

    def test_each_member_that_differs_is_named_in_the_archive_order(self):
        built = "./usr/lib/hellovelmorane/ptest/built"
        run = "./usr/lib/hellovelmorane/ptest/run-ptest"

        def changed(member, **attributes):
            return [(m, {**a, **attributes} if m == member else a) for m, a in self.PTEST]
        for case, second, expected in (
                ("content", changed(built, digest="9e02"), [f"{built} differs in content"]),
                ("content and time", changed(built, digest="9e02", mtime=1766620090),
                 [f"{built} differs in content, mtime 1766620000 and 1766620090"]),
                ("mode", changed(run, mode="0o775"), [f"{run} differs in mode 0o755 and 0o775"]),
                ("two, in order", changed(built, size=30)[:1] + changed(run, digest="ab13")[1:2]
                 + changed(built, size=30)[2:],
                 [f"{run} differs in content", f"{built} differs in size 29 and 30"]),
                ("missing", self.PTEST[:2], [f"{built} is only in the first build's"]),
                ("added", self.PTEST + [("./etc/x", {"type": "0"})], ["./etc/x is only in the second build's"])):
            with self.subTest(case=case):
                self.assertEqual(check.member_differences(self.PTEST, second), expected)

    def test_diffoscope_names_the_first_difference(self):
        report = json.loads(fixture("scarthgap-build-date-diffoscope.json"))
        self.assertRegex(check.diffoscope_first_difference(report),
                         r"^data\.tar\.\w+ > data\.tar > \./usr/lib/hellovelmorane/ptest/built: "
                         r"'.*\d\d:\d\d:\d\d.*' became '.*\d\d:\d\d:\d\d.*'$")

    def test_a_member_that_differs_comes_before_the_listing_that_shows_its_size(self):
        # Debian's diffoscope on two packages whose program differs in length.
        report = json.loads(fixture("diffoscope-sizes-differ.json"))
        self.assertEqual(check.diffoscope_first_difference(report),
                         "data.tar.xz > data.tar > ./usr/bin/HelloVelmorane: "
                         "'Hello, Velmorane' became 'Hello, Velmorane, built in /var/tmp/one/tmp/work'")
        # Where only the listings differ, the first is named.
        for node in report["details"][1]["details"][0]["details"][1:]:
            node["unified_diff"] = None
        self.assertRegex(check.diffoscope_first_difference(report), r"^file list: '-rw-r--r--")

    def test_a_difference_diffoscope_only_comments_on_is_named(self):
        report = {"source1": "a.deb", "source2": "b.deb", "unified_diff": None, "details": [
            {"source1": "file list", "source2": "file list", "unified_diff": None, "details": []},
            {"source1": "control.tar.xz", "source2": "control.tar.xz", "unified_diff": None,
             "comments": ["Files similar despite different names"]}]}
        self.assertEqual(check.diffoscope_first_difference(report),
                         "control.tar.xz: Files similar despite different names")
        self.assertIsNone(check.diffoscope_first_difference(
            {"source1": "a.deb", "source2": "b.deb", "unified_diff": None, "details": []}))
        self.assertEqual(check.diffoscope_first_difference(
            {"source1": "a.deb", "source2": "b.deb", "unified_diff": "@@ -1 +1 @@\n-x\n+y\n"}),
            "'x' became 'y'")


class Steps(unittest.TestCase):
    def test_a_failure_is_a_sentence_with_the_log_to_read(self):
        def fails(error):
            def step():
                raise error
            return step
        log = Path("/w/tree/environment.log")
        for case, step, expected in (
                ("passes", lambda: "5 packages", ("PASS", "5 packages", None)),
                ("passes silently", lambda: None, ("PASS", "", None)),
                ("left out as asked", fails(check.Skip("not run, as --no-boot asks")),
                 ("SKIP", "not run, as --no-boot asks", None)),
                ("fails", fails(check.Failure("bitbake -p reports errors")),
                 ("FAIL", "bitbake -p reports errors (see /w/tree/environment.log)", log)),
                ("fails naming its own log", fails(check.Failure("build fails", Path("/w/tree/build.log"))),
                 ("FAIL", "build fails (see /w/tree/build.log)", Path("/w/tree/build.log"))),
                # As bitbake -e that shows no S gives unpack.
                ("stops on a fault of its own", fails(KeyError("S")),
                 ("FAIL", "environment stopped on KeyError: 'S' (see /w/tree/environment.log)", log))):
            with self.subTest(case=case):
                self.assertEqual(check.attempt("environment", step, lambda: log), expected)

    def test_the_log_is_asked_for_once_the_step_has_run(self):
        written = []

        def step():
            written.append("/w/tree/parse.log")
            raise check.Failure("bitbake -p reports errors")
        self.assertEqual(check.attempt("parse", step, lambda: written[-1] if written else "/w/tree"),
                         ("FAIL", "bitbake -p reports errors (see /w/tree/parse.log)", "/w/tree/parse.log"))

    def test_each_step_reports_and_a_failure_hides_only_what_needs_it(self):
        steps = (("prepare", ()), ("parse", ("prepare",)), ("build", ("parse",)),
                 ("packages", ("build",)), ("sdk", ("build", "parse")), ("licence", ("parse",)))
        for case, failing, expected in (
                ("all pass", set(), "PASS PASS PASS PASS PASS PASS"),
                ("the build fails", {"build"}, "PASS PASS FAIL SKIP SKIP PASS"),
                ("the first fails", {"prepare"}, "FAIL SKIP SKIP SKIP SKIP SKIP"),
                ("the last fails", {"licence"}, "PASS PASS PASS PASS PASS FAIL")):
            ran = []

            def run(step):
                ran.append(step)
                return ("FAIL", "fails") if step in failing else ("PASS", "")
            with self.subTest(case=case):
                got = list(check.verdicts(steps, run))
                self.assertEqual(" ".join(v for _, v, _ in got), expected)
                # Each step that is not skipped runs, once, in order.
                self.assertEqual([s for s, v, _ in got if v != "SKIP"], ran)
        said = {s: said for s, _, said in check.verdicts(
            steps, lambda s: ("FAIL", "") if s == "build" else ("PASS", ""))}
        self.assertEqual(said["sdk"], "not run, as build did not pass")

    def test_the_standins_each_release_needs(self):
        for release, version, armv5, expected in (
                ("sumo", "1.38.0", True, "standins beaglebone cmake-roots"),
                ("thud", "1.40.0", True, "standins beaglebone cmake-roots"),
                ("zeus", "1.44.0", False, "standins cmake-roots"),
                ("dunfell", "1.46.0", False, "standins"),
                ("gatesgarth", "1.48.0", False, "standins"),
                ("hardknott", "1.50.0", False, "standins cxx-provided"),
                ("master", "2.19.0", False, "standins cxx-provided")):
            with self.subTest(release=release):
                self.assertEqual(" ".join(c.rsplit(".", 1)[0] for c in check.standin_confs(version, armv5)),
                                 expected)


if __name__ == "__main__":
    unittest.main()


class TeamServers(unittest.TestCase):
    """The README's section for more than one machine, and the command
    lines of BitBake's servers that the team step runs from it."""

    TEAM = ("## Package feeds\n\n```\n# any release\nPRSERV_HOST = \"localhost:0\"\n```\n\n"
            f"## {check.TEAM_SECTION}\n\n```sh\n"
            "bitbake-prserv --start --host 0.0.0.0 --port 8585 --file /srv/prserv/prserv.sqlite3 "
            "--log /srv/prserv/prserv.log\n```\n\n```sh\n"
            "bitbake-hashserv --bind :8686 --database /srv/hashserv/hashserv.db\n```\n\n```sh\n"
            "bitbake-prserv --stop --host 0.0.0.0 --port 8585\n```\n\n"
            "```\n# sumo to warrior\nPRSERV_HOST = \"prserv.example.net:8585\"\n```\n\n"
            "```\n# zeus and later\nPRSERV_HOST = \"prserv.example.net:8585\"\n"
            "BB_HASHSERVE = \"hashserv.example.net:8686\"\n```\n\n## Changing the program\n\n"
            "```\n# any release\nHELLOVELMORANE_GIT_BRANCH = \"main\"\n```\n")

    def test_the_team_blocks_are_taken_by_their_section_alone(self):
        apart = (check.TEAM_SECTION,)
        self.assertEqual(check.readme_blocks(self.TEAM, ORDER, "zeus", "release", apart=apart), "")
        self.assertEqual(check.readme_blocks(self.TEAM, ORDER, "zeus", "any", apart=apart),
                         '# any release\nPRSERV_HOST = "localhost:0"\n'
                         '# any release\nHELLOVELMORANE_GIT_BRANCH = "main"\n')
        for name, wanted in (("sumo", "sumo to warrior"), ("warrior", "sumo to warrior"),
                             ("zeus", "zeus and later"), ("blacksail", "zeus and later")):
            with self.subTest(release=name):
                taken = check.readme_blocks(self.TEAM, ORDER, name, "release", within=check.TEAM_SECTION)
                self.assertTrue(taken.startswith(f"# {wanted}\n"), taken)
                self.assertEqual(taken.count("PRSERV_HOST"), 1)

    def test_the_layer_readme_gives_a_team_block_to_every_release(self):
        for name in ORDER + ["blacksail"]:
            taken = check.readme_blocks(LAYER_README, ORDER, name, "release", within=check.TEAM_SECTION)
            with self.subTest(release=name):
                self.assertEqual(taken.count("PRSERV_HOST = "), 1, taken)
                self.assertIn("SSTATE_MIRRORS = ", taken)
                self.assertEqual("BB_HASHSERVE" in taken, ORDER.index("zeus") <= ORDER.index(name)
                                 if name in ORDER else True)
            # The build of every step but the team's has none of them.
            apart = (check.TEAM_SECTION,)
            self.assertNotIn("example.net", check.readme_blocks(LAYER_README, ORDER, name, "any", apart=apart)
                             + check.readme_blocks(LAYER_README, ORDER, name, "release", apart=apart))

    def test_the_servers_lines_are_found_with_the_line_that_stops_one(self):
        lines = check.server_lines(check.readme_commands(self.TEAM, check.TEAM_SECTION))
        self.assertEqual(sorted(lines), ["bitbake-hashserv", "bitbake-prserv", "bitbake-prserv --stop"])
        self.assertEqual(lines["bitbake-hashserv"][1:3], ["--bind", ":8686"])

    # The options of sumo's (optparse) and of scarthgap's (argparse) scripts.
    SUMO_PRSERV = ('    parser.add_option("-f", "--file", help="database filename(default: prserv.sqlite3)", '
                   'action="store",\n    parser.add_option("--start", help="start daemon",\n'
                   '    parser.add_option("--stop", help="stop daemon",\n'
                   '    parser.add_option("--host", help="ip address to bind", action="store",\n'
                   '    parser.add_option("--port", help="port number(default: 8585)", action="store",\n'
                   '    parser.add_option("-l", "--log", help="log filename(default: prserv.log)", action="store",\n')
    SCARTHGAP_HASHSERV = ('    parser.add_argument(\n        "-b",\n        "--bind",\n'
                          '    parser.add_argument(\n        "-d",\n        "--database",\n')
    WARRIOR_HASHSERV = ("    parser.add_argument('--address', default=DEFAULT_HOST, help='Bind address')\n"
                        "    parser.add_argument('--port', type=int, default=DEFAULT_PORT, help='Bind port')\n"
                        "    parser.add_argument('--database', default='./hashserv.db', help='Database file')\n")

    def test_a_scripts_long_options(self):
        self.assertEqual(check.script_options(self.SUMO_PRSERV),
                         {"--file", "--start", "--stop", "--host", "--port", "--log"})
        self.assertEqual(check.script_options(self.SCARTHGAP_HASHSERV), {"--bind", "--database"})
        self.assertEqual(check.script_options(self.WARRIOR_HASHSERV), {"--address", "--port", "--database"})

    def test_a_servers_line_is_given_the_checks_address_port_and_directory(self):
        lines = check.server_lines(check.readme_commands(self.TEAM, check.TEAM_SECTION))
        options = check.script_options(self.SUMO_PRSERV)
        self.assertEqual(check.served(lines["bitbake-prserv"], "127.0.0.1", 40001, "/w/servers", options),
                         ["bitbake-prserv", "--start", "--host", "127.0.0.1", "--port", "40001",
                          "--file", "/w/servers/prserv.sqlite3", "--log", "/w/servers/prserv.log"])
        self.assertEqual(check.served(lines["bitbake-prserv --stop"], "127.0.0.1", 40001, "/w", options),
                         ["bitbake-prserv", "--stop", "--host", "127.0.0.1", "--port", "40001"])
        self.assertEqual(check.served(lines["bitbake-hashserv"], "127.0.0.1", 40002, "/w",
                                      check.script_options(self.SCARTHGAP_HASHSERV)),
                         ["bitbake-hashserv", "--bind", "127.0.0.1:40002", "--database", "/w/hashserv.db"])

    def test_a_servers_line_that_the_release_cannot_run_is_refused(self):
        lines = check.server_lines(check.readme_commands(self.TEAM, check.TEAM_SECTION))
        with self.assertRaises(check.Failure) as caught:
            check.served(lines["bitbake-hashserv"], "127.0.0.1", 1, "/w", check.script_options(self.WARRIOR_HASHSERV))
        self.assertIn("gives --bind, which this release's bitbake-hashserv does not take", str(caught.exception))
        no_port = [w for w in lines["bitbake-prserv"] if w not in ("--port", "8585")]
        with self.assertRaises(check.Failure) as caught:
            check.served(no_port, "127.0.0.1", 1, "/w", check.script_options(self.SUMO_PRSERV))
        self.assertIn("gives no --port", str(caught.exception))

    def test_the_table_of_a_hash_servers_unique_hashes(self):
        for tables, expected in (({"tasks_v2"}, "tasks_v2"),  # zeus to honister
                                 ({"outhashes_v2", "unihashes_v2"}, "unihashes_v2"),  # kirkstone
                                 ({"outhashes_v2", "unihashes_v2", "unihashes_v3", "users", "config"},
                                  "unihashes_v3"),  # scarthgap on
                                 ({"users"}, None)):
            with self.subTest(tables=tables):
                self.assertEqual(check.hash_table(tables), expected)

    def test_a_build_that_cannot_reach_its_pr_server_says_so(self):
        # What scarthgap's BitBake says, with PRSERV_HOST at a port that no server listens on.
        said = ("WARNING: Error talking to server: [Errno 111] Connect call failed ('127.0.0.1', 2)\n"
                "ERROR: PRservice 127.0.0.1:2 not available\n"
                "ERROR: Unable to start PR Server, exiting, check the bitbake-cookerdaemon.log\n")
        self.assertEqual(check.prserv_error(said), "ERROR: PRservice 127.0.0.1:2 not available")
        self.assertIsNone(check.prserv_error("ERROR: hellovelmorane-1.0-r0 do_compile: oe_runmake failed\n"
                                             "NOTE: PRSERV_HOST is set\n"))

    def test_a_server_that_stops_at_every_start_without_its_pr_server(self):
        # Sumo's bitbake, with the PR server stopped: it starts its server
        # again and again, and each stops as it sets up the PR connection.
        starts, fault = check.prserv_server_faults(fixture("sumo-cookerdaemon-without-prserv.txt"))
        self.assertEqual(starts, 3)
        self.assertEqual(fault, "Unable to start PR Server, exitting "
                                "(ConnectionRefusedError: [Errno 111] Connection refused)")
        # A server that started and served, and one that stopped for another reason.
        self.assertEqual(check.prserv_server_faults("--- Starting bitbake server pid 7 at 2026-12-25 ---\n"
                                                    "Started bitbake server pid 7\n"), (0, None))
        self.assertEqual(check.prserv_server_faults(
            "--- Starting bitbake server pid 8 at 2026-12-25 ---\nTraceback (most recent call last):\n"
            "OSError: [Errno 28] No space left on device\n"), (0, None))
        # Only the starts that stopped so count.
        mixed = ("--- Starting bitbake server pid 6 at 2026-12-25 ---\nStarted bitbake server pid 6\n"
                 + fixture("sumo-cookerdaemon-without-prserv.txt"))
        self.assertEqual(check.prserv_server_faults(mixed)[0], 3)
