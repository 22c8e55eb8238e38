sorvane_fuzz_target(fuzz_text SOURCES text_fuzz.cpp LIBS sorvane_text)
sorvane_fuzz_target(fuzz_url_decode SOURCES url_decode_fuzz.cpp LIBS sorvane_text)
