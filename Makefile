# Two entry points: `make run` builds optimised and starts the server, `make test` builds with the
# sanitizers and runs every test. Both install the Debian packages they miss first.
PACKAGES := cmake ninja-build g++ make libgtest-dev zlib1g-dev qt6-base-dev libasound2-dev
JOBS := $(shell nproc)

.PHONY: all deps test run build-test build-run clean

all: build-run

deps:
	@missing=""; for p in $(PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	fi

build-test: deps
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRENVOLT_SANITIZE=ON \
	  -DBRENVOLT_BENCH=OFF -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g"
	cmake --build build/test -j $(JOBS)

test: build-test
	cd build/test && \
	  ASAN_OPTIONS=abort_on_error=0:halt_on_error=1:detect_leaks=1:strict_string_checks=1 \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --output-on-failure --timeout 300 -j $(JOBS)

build-run: deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRENVOLT_TESTS=OFF
	cmake --build build/release -j $(JOBS)

# With a display the server starts with its operator window, without one headless.
run: build-run
	@mkdir -p build/run && cp -n data/* build/run/ 2>/dev/null; \
	if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ] && [ -x build/release/brenvolt ]; then \
	  exec build/release/brenvolt -dir build/run; \
	elif [ -x build/release/brenvoltd ]; then \
	  exec build/release/brenvoltd -dir build/run; \
	else echo "built; the server program is not there yet"; fi

clean:
	rm -rf build
