# `import Tesselon_installer` imports os and sys; its file functions import stat, tempfile, time and
# io when they run.
hiddenimports = ["os", "sys", "stat", "tempfile", "time", "io"]
