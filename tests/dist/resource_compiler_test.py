#!/usr/bin/env python3
"""The resource compiler works by whatever name it is found: llvm-rc
preprocesses with the clang beside the name it was started by, or on PATH.
Debian's /usr/bin/llvm-rc-14 has a clang beside it only with the
unversioned clang package, which a clean build machine (apt-get build-dep)
lacks. Here llvm-rc is found by a link in a folder without clang, and the
program's resources are compiled with PATH naming only that folder.

    resource_compiler_test.py CMAKE BUILD_DIR SOURCE_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

CMAKE, BUILD, SOURCE = sys.argv[1:4]


class ResourceCompiler(unittest.TestCase):
    def test_the_resources_compile_with_llvm_rc_found_by_a_link_and_no_clang_on_path(self):
        with open(os.path.join(BUILD, "CMakeCache.txt"), encoding="utf-8") as f:
            llvm_rc = re.search(r"(?m)^KESTRUNE_LLVM_RC:FILEPATH=(.*)$", f.read()).group(1)
        with tempfile.TemporaryDirectory() as scratch:
            tools = os.path.join(scratch, "bin")
            os.mkdir(tools)
            link = os.path.join(tools, "llvm-rc-14")
            os.symlink(os.path.realpath(llvm_rc), link)
            build = os.path.join(scratch, "build")
            configured = subprocess.run(
                [CMAKE, "-S", SOURCE, "-B", build, "-G", "Ninja", "-DKESTRUNE_TESTS=OFF",
                 "-DKESTRUNE_BENCH=OFF", "-DKESTRUNE_LLVM_RC=" + link],
                capture_output=True, text=True, timeout=120)
            self.assertEqual(configured.returncode, 0, configured.stdout + configured.stderr)
            # The icon it embeds first, with the usual PATH.
            subprocess.run(["ninja", "app/resources/kestrune.ico"], cwd=build, check=True,
                           capture_output=True, timeout=120)
            res = "app/resources/kestrune_resources_data_resources/kestrune.res"
            compiled = subprocess.run([shutil.which("ninja"), res], cwd=build, capture_output=True,
                                      text=True, timeout=120, env=dict(os.environ, PATH=tools))
            self.assertEqual(compiled.returncode, 0, compiled.stdout + compiled.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
