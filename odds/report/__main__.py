"""`python -m tesselon_odds_report`: the `tesselon-odds` command."""
import sys

from tesselon_odds_report import main

sys.exit(main())
