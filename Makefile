# make run        — install what is missing, build the program, start the local backend with
#                   its demo data, open the client.
# make test       — the same set-up for the test build, then every test suite.
# make demo-reset — forget the demo data; the next make run seeds it afresh.
# make bench      — the benchmarks.
#
# Two build folders: $(BUILD_RUN) holds the ordinary program that `make run` starts (no
# test-only code, nothing but what it runs); $(BUILD) holds the test build and the suites.
BUILD ?= build
PERFIL ?= local
BUILD_RUN ?= $(if $(filter local,$(PERFIL)),build-run,build-run-$(PERFIL))
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
CMAKE_FLAGS += -DSKIRO_WERROR=ON
endif

.PHONY: run test build build-run preparar preparar-run bench demo-reset clean

preparar:
	@bash scripts/preparar.sh test

preparar-run:
	@bash scripts/preparar.sh run

# Configured once; afterwards ninja re-runs CMake by itself when a CMake file changes.
build: preparar
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja -DSKIRO_PERFIL=$(PERFIL) -DSKIRO_PRUEBAS=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

CONSTRUIR_RUN = [ -f $(BUILD_RUN)/build.ninja ] || cmake -S . -B $(BUILD_RUN) -G Ninja -DSKIRO_PERFIL=$(PERFIL) -DSKIRO_PRUEBAS=OFF $(CMAKE_FLAGS) >/dev/null; bash scripts/construir.sh $(BUILD_RUN) $(JOBS)

build-run: preparar-run
	@$(CONSTRUIR_RUN)

# The local backend starts while the program is brought up to date; the window opens once the
# backend answers.
run: preparar-run
	@bash scripts/correr.sh $(BUILD_RUN) bash -ec '$(CONSTRUIR_RUN)'

test: build
	@bash scripts/pruebas.sh $(BUILD)

bench: build
	@bash scripts/bench.sh $(BUILD)

demo-reset:
	@bash backend-local/demo.sh reiniciar

clean:
	rm -rf $(BUILD) $(BUILD_RUN)
