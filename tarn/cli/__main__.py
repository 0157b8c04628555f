"""python -m tarn.cli: the tarn command."""
import sys

from . import main

sys.exit(main())
