# Thin front door: every target is a script under scripts/.
.PHONY: run test build bench fmt lint services-start services-stop

run:
	@scripts/run

test:
	@scripts/test

build:
	@scripts/bootstrap
	@scripts/build

bench:
	@scripts/bench

fmt:
	@scripts/fmt

lint:
	@scripts/lint
