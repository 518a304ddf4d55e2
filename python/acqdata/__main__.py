"""python3 -m acqdata: the acqdata command (see cli.py)."""

import sys

from .cli import main

sys.exit(main())
