# make run  — install what is missing, build, start the local backend with demo data, open the client.
# make test — the same set-up, then every test suite.
BUILD ?= build
PERFIL ?= local
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# The test suites need a test build (CMake's own default is the ordinary build).
PRUEBAS ?= ON
ifeq ($(CI),true)
CMAKE_FLAGS += -DSKIRO_WERROR=ON
endif

.PHONY: run test build preparar bench clean

preparar:
	@bash scripts/preparar.sh

build: preparar
	@cmake -S . -B $(BUILD) -G Ninja -DSKIRO_PERFIL=$(PERFIL) -DSKIRO_PRUEBAS=$(PRUEBAS) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/correr.sh $(BUILD)

test: build
	@bash scripts/pruebas.sh $(BUILD)

bench: build
	@bash scripts/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD)
