"""What every real-DOS test needs before it boots: its floppy and the tools
that start it and move files onto it."""

import os
import shutil

# ctest's SKIP_RETURN_CODE for the real-DOS tests.
SKIPPED = 77


def not_ready(image, qemu):
    """None when image, QEMU and mtools are there.  Otherwise says why and
    returns the exit status: skipped without the image (a clone outside
    this workplace), failed without the tools, which scripts/test.sh
    installs."""
    if not os.path.isfile(image):
        print(f"SKIP: the DOS images were not found: no {image} "
              f"(set VATRI_DOS_IMAGES to the folder that holds them)")
        return SKIPPED
    missing = [tool for tool in (qemu, "mcopy") if not shutil.which(tool)]
    if missing:
        print(f"FAIL: {' and '.join(missing)} not found; run scripts/test.sh")
        return 1
    return None
