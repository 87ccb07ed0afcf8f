# Shortcuts over the scripts; the README's two commands are the whole set-up.
.PHONY: setup build test run

setup:
	bash scripts/setup.sh

build:
	bash scripts/build.sh

test:
	bash scripts/test.sh

run:
	bash scripts/run.sh
