# Quick start: `make run` builds and plays, `make check` builds and runs the
# quick tests (unit, headless whole games, goldens, the game's boundary),
# `make test` builds and runs every test, as CI does.
# Both install the Debian packages the build needs when any is missing.

EDITION ?= vukerimo
BUILD_DIR ?= build
WEB_DIR ?= build-web
WEB_PORT ?= 8000
# The sanitizer build's folder, as CMakePresets.json names it.
SANITIZE_DIR := build-sanitize
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 300
# The short run of every fuzz target that `make test` makes.
FUZZ_SMOKE_SECONDS ?= 20
JOBS ?= $(shell nproc)
# CI passes -DRIMO_WERROR=ON here: a warning fails the build.
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

# Each list is installed by tools/install_packages.sh, which installs only
# what is missing and waits for the locks of a package run already going.
# The build configures the tests too, so their libraries are build packages.
BUILD_PACKAGES := cmake make g++ pkg-config libsdl2-dev console-data zlib1g-dev libpng-dev \
                  libgtest-dev libgmock-dev libbenchmark-dev libmpfr-dev libx11-dev \
                  libcurl4-openssl-dev
# The class's shared score folder: Debian's Apache with mod_dav.
CLASS_PACKAGES := apache2 apache2-utils openssl
# The other stock WebDAV servers the tests save into, and what the class on a
# simulated network needs: namespaces (iproute2), delay (vde_switch and
# wirefilter; the kernel has no netem), loss and partitions (nftables).
CLASS_SERVER_PACKAGES := nginx libnginx-mod-http-dav-ext lighttpd lighttpd-mod-webdav rclone
CLASS_NETWORK_PACKAGES := iproute2 iputils-ping vde-switch vde-wirefilter nftables
# A private X server and sound server, which the real window's tests, the
# probes and the browser tests each start for themselves.
DISPLAY_SOUND_PACKAGES := xvfb pulseaudio pulseaudio-utils
TEST_PACKAGES := clang-format clang-tidy $(DISPLAY_SOUND_PACKAGES) xdotool x11-xkb-utils x11-utils \
                 imagemagick sox clang libclang-rt-14-dev strace faketime \
                 libxtst-dev libxdamage-dev bindfs fuse3 $(CLASS_PACKAGES) \
                 davfs2 smbnetfs samba smbclient python3 \
                 desktop-file-utils man-db lintian appstream \
                 $(CLASS_SERVER_PACKAGES) $(CLASS_NETWORK_PACKAGES)
PACKAGE_PACKAGES := dpkg-dev file lintian appstream
# The browser build: Debian's Emscripten, and the host's compiler, zlib and
# libpng for the font and icon generators it runs.
WEB_PACKAGES := emscripten cmake make g++ console-data zlib1g-dev libpng-dev
# The browser tests, in each engine a class's devices run: Debian's Chromium
# and Firefox ESR (puppeteer-core from npm, over CDP and WebDriver BiDi), and
# WebKitGTK's MiniBrowser through WebKitWebDriver under Xvfb; each engine
# plays into a PulseAudio null sink of its own, recorded with parec. The npm
# packages (Debian's npm only where the machine has none of its own) are as
# tests/web/package-lock.json pins them; installed by web-test-deps, never by
# a test.
WEB_TEST_PACKAGES := chromium firefox-esr webkit2gtk-driver $(DISPLAY_SOUND_PACKAGES)
WEB_TEST_MODULES := tests/web/node_modules/.package-lock.json
CLASS_DIR ?= build-class

.PHONY: run check test sanitize build deps test-deps web-test-deps bench fuzz fuzz-smoke install package goldens format clean \
        web serve-web web-deps serve-class

run: build
	cd $(BUILD_DIR) && ./$(EDITION)

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The inner loop: under a minute from a warm build tree.
check: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) -L '^(unit|boundary)$$'

# JOBS processors for the tests that keep one busy; the end-to-end and
# browser tests, which mostly wait for real time, run beside them in the
# slots above: enough for the five desktop ones and one of each engine's
# (tests/CMakeLists.txt says how they share the machine).
test: test-deps web-test-deps build web sanitize fuzz-smoke
	tools/ctest_cpus.sh $(JOBS) >$(BUILD_DIR)/ctest_cpus.json
	cd $(BUILD_DIR) && ctest --output-on-failure -j $$(($(JOBS) + 8)) --resource-spec-file ctest_cpus.json

# The unit and headless tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer; any report fails the run. The build (the
# target unit_tests: those tests and what they link, nothing they do not
# run), its tests and their options are the preset "sanitize" of
# CMakePresets.json.
sanitize: deps
	cmake --preset sanitize $(CMAKE_FLAGS)
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

# Each libFuzzer target for FUZZ_SECONDS, all at once; the executions of
# each are printed and kept in $(FUZZ_DIR)/fuzz-runs/summary.txt.
# Warnings fail this build too: clang sees what g++ does not.
fuzz: test-deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DRIMO_FUZZ=ON -DRIMO_BUILD_PROGRAMS=OFF -DRIMO_BUILD_BENCH=OFF -DRIMO_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_targets
	tools/run_fuzzers.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

fuzz-smoke:
	$(MAKE) fuzz FUZZ_SECONDS=$(FUZZ_SMOKE_SECONDS)

bench: test-deps web-test-deps build web
	JOBS=$(JOBS) tools/run_benchmarks.sh $(BUILD_DIR)

# Both editions as a static web site in $(WEB_DIR)/site. Debian's node does
# not see Debian's node modules unless told where they are.
web: web-deps
	NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B $(WEB_DIR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	NODE_PATH=/usr/share/nodejs cmake --build $(WEB_DIR) -j $(JOBS)

# The site on http://127.0.0.1:$(WEB_PORT)/ for local play; Ctrl+C ends it.
serve-web: web
	python3 -m http.server $(WEB_PORT) --bind 127.0.0.1 --directory $(WEB_DIR)/site

# The site with one score list for the class: Apache with a WebDAV folder
# scores/ on http://127.0.0.1:$(WEB_PORT)/, unprivileged; prints the line
# with which a desktop program joins. Ctrl+C ends it.
serve-class: web
	@tools/install_packages.sh $(CLASS_PACKAGES)
	tools/serve_class.sh $(WEB_DIR)/site $(CLASS_DIR) $(WEB_PORT)

# DESTDIR=... stages the files for a package of one's own.
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# The Debian package, in $(BUILD_DIR); it declares the libraries it needs.
# lintian and the AppStream validator then say what a packager would see.
# Until the project has an address, DEBFULLNAME and DEBEMAIL name its
# maintainer: the one who builds it.
package: build
	@tools/install_packages.sh $(PACKAGE_PACKAGES)
	rm -f $(BUILD_DIR)/rimo_*.deb
	cd $(BUILD_DIR) && cpack -G DEB
	lintian $(BUILD_DIR)/rimo_*.deb
	appstreamcli validate --no-net $(BUILD_DIR)/data/metainfo/*.metainfo.xml

# Rewrites every golden image from the headless screens; look at each one
# before committing it.
goldens: build
	cd $(BUILD_DIR) && RIMO_UPDATE_GOLDENS=1 ctest -L unit -j $(JOBS) >/dev/null; \
	  git -C $(CURDIR) status --short tests/golden

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

deps:
	@tools/install_packages.sh $(BUILD_PACKAGES)

web-deps:
	@tools/install_packages.sh $(WEB_PACKAGES)

test-deps: deps
	@tools/install_packages.sh $(TEST_PACKAGES)

web-test-deps: web-deps $(WEB_TEST_MODULES)
	@tools/install_packages.sh $(WEB_TEST_PACKAGES)

# npm writes this file on every install: npm ci again only when the lock
# file changed since.
$(WEB_TEST_MODULES): tests/web/package-lock.json
	@command -v npm >/dev/null || tools/install_packages.sh npm
	cd tests/web && npm ci --no-audit --no-fund --loglevel=error

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(FUZZ_DIR) $(WEB_DIR) $(CLASS_DIR)
