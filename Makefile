# Two entry points: `make run` builds optimised and starts the server, `make test` builds with the
# sanitizers and runs every test. Both install the Debian packages they miss first.
PACKAGES := cmake ninja-build g++ make libgtest-dev zlib1g-dev qt6-base-dev libasound2-dev
JOBS := $(shell nproc)

.PHONY: all deps test run build-test build-run bench clean

all: build-run

deps:
	@missing=""; for p in $(PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	fi

build-test: deps
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRENVOLT_SANITIZE=ON \
	  -DBRENVOLT_BENCH=ON -DBRENVOLT_WERROR=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g"
	cmake --build build/test -j $(JOBS)

test: build-test
	cd build/test && \
	  ASAN_OPTIONS=abort_on_error=0:halt_on_error=1:detect_leaks=1:strict_string_checks=1 \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --output-on-failure --timeout 300 -j $(JOBS)

build-run: deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRENVOLT_TESTS=OFF \
	  -DBRENVOLT_BENCH=OFF
	cmake --build build/release -j $(JOBS)

# The load generators, optimised, in build/bench.
bench: deps
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRENVOLT_TESTS=OFF -DBRENVOLT_BENCH=ON
	cmake --build build/bench -j $(JOBS)

# The shipped language and message files replace older copies in build/run (a newer build's texts
# must reach it); the server also reads them from its own folder under any copy in build/run. With a
# display the server starts with its operator window, without one headless.
run: build-run
	@mkdir -p build/run && cp -u data/* build/run/; \
	if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ] && [ -x build/release/brenvolt ]; then \
	  exec build/release/brenvolt -dir build/run; \
	elif [ -x build/release/brenvoltd ]; then \
	  exec build/release/brenvoltd -dir build/run; \
	else echo "built; the server program is not there yet"; fi

clean:
	rm -rf build
