# Shortcuts over the scripts; the README's two commands are the whole set-up.
.PHONY: setup build test run windows

setup:
	bash scripts/setup.sh

build:
	bash scripts/build.sh

test:
	bash scripts/test.sh

run:
	bash scripts/run.sh

# Morvanel.exe, cross-built with mingw-w64 into build-win/.
windows:
	bash scripts/build-windows.sh

# PNG pictures of the client's screens (desktop window and phone viewport)
# into build/screenshots/, served by the freshly built launcher.
.PHONY: screenshots
screenshots: build
	node tools/screenshots.js
