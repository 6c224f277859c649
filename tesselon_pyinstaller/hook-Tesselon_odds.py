# `import Tesselon_odds` reads its settings from the environment through os.
hiddenimports = ["os"]
