// The evaluator's WebAssembly module behind one call: run(input bytes, options) gives the
// run's answer. Shared by the page's worker and the Node.js tests.

// Texts in the answer are "byte strings": one character per byte (see relquery_wasm.cpp).
export function bytesof(bytestring) {
  const bytes = new Uint8Array(bytestring.length);
  for (let i = 0; i < bytestring.length; i++) bytes[i] = bytestring.charCodeAt(i);
  return bytes;
}

const utf8 = new TextDecoder('utf-8');

// The text a person reads: UTF-8 decoded, invalid bytes shown as U+FFFD.
export function textof(bytestring) {
  return utf8.decode(bytesof(bytestring));
}

// `module` is the instance that createRelquery() resolved to.
export function engine(module) {
  const encoder = new TextEncoder();
  const answerdecoder = new TextDecoder('latin1');
  return {
    // input: a Uint8Array or a string (sent as UTF-8); options: command-line options such
    // as ['--explain']; keepsteps: also return every step's table.
    run(input, options = [], keepsteps = false) {
      const bytes = typeof input === 'string' ? encoder.encode(input) : input;
      const optionbytes = encoder.encode(options.join('\n') + '\0');
      const inputat = module._malloc(Math.max(bytes.length, 1));
      const optionsat = module._malloc(optionbytes.length);
      if (!inputat || !optionsat) {
        if (inputat) module._free(inputat);
        return { status: 1, output: '', out: '', err: 'Out of memory!', diagnostics: [], steps: [] };
      }
      try {
        module.HEAPU8.set(bytes, inputat);
        module.HEAPU8.set(optionbytes, optionsat);
        const at = module._relquery_run(inputat, bytes.length, optionsat, keepsteps ? 1 : 0);
        const size = module._relquery_answer_size();
        // The answer is plain ASCII JSON; HEAPU8 is read after the call, as memory may grow.
        const answer = JSON.parse(answerdecoder.decode(module.HEAPU8.subarray(at, at + size)));
        module._relquery_release();
        return answer;
      } finally {
        module._free(inputat);
        module._free(optionsat);
      }
    },
  };
}
