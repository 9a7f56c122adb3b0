/* Duktape's test driver: a script of closures, prototypes, exceptions,
   regular expressions, sorting with comparators, JSON and number
   formatting, evaluated by the engine; a C function called from it. */
#include <stdio.h>
#include "duktape.h"

/* Evaluates one script in a Duktape heap and prints the single string it yields. The script's say
   calls collect lines in an array, and its last expression joins them, so nothing appears until
   the whole script has run. On the way the script calls back into C through nativeSum, which adds
   whatever number of arguments it gets; main must register that name before the evaluation. */
static duk_ret_t native_sum(duk_context *ctx) {
  duk_idx_t n = duk_get_top(ctx), i;
  double s = 0;
  /* Arguments occupy indexes 0 to n - 1, and each is converted in place, so the count taken
     beforehand stays right. */
  for (i = 0; i < n; ++i) s += duk_to_number(ctx, i);
  duk_push_number(ctx, s);
  /* Returning 1 makes the value on top of the stack the call's result; 0 would give the script
     undefined. The script's call yields 1 + 2 + 3.5 = 6.5. */
  return 1;
}

static const char script[] =
  "var out = [];\n"
  "function say() { out.push(Array.prototype.slice.call(arguments).join(' ')); }\n"
  "function counter(step) { var n = 0; return function () { n += step; return n; }; }\n"
  "var c = counter(3); c(); say('closure', c(), c());\n"
  "function Shape(n) { this.n = n; } Shape.prototype.area = function () { return 0; };\n"
  "function Sq(s) { Shape.call(this, 'sq'); this.s = s; } Sq.prototype = Object.create(Shape.prototype);\n"
  "Sq.prototype.area = function () { return this.s * this.s; };\n"
  "var shapes = [new Sq(3), new Shape('x'), new Sq(1.5)];\n"
  "say('areas', shapes.map(function (s) { return s.n + '=' + s.area(); }).join(','));\n"
  "try { null.x; } catch (e) { say('caught', e instanceof TypeError); }\n"
  "function deep(n) { if (n === 0) throw new RangeError('bottom'); return deep(n - 1); }\n"
  "try { deep(100); } catch (e) { say('deep', e.name, e.message); }\n"
  "say('finally', (function () { try { return 'try'; } finally { out.push('in finally'); } })());\n"
  "var re = /(\\d+)-(\\w+)/g, m, found = [];\n"
  "while ((m = re.exec('10-ab 20-cd 3-e')) !== null) found.push(m[2] + m[1]);\n"
  "say('regexp', found.join(' '), 'a,b;;c'.split(/[,;]+/).length, 'Hello'.replace(/l/g, 'L'));\n"
  "var a = []; var seed = 11; for (var i = 0; i < 100; i++) { seed = (seed * 69069 + 1) % 65536; a.push(seed % 997); }\n"
  "a.sort(function (x, y) { return x - y; }); say('sorted', a[0], a[50], a[99]);\n"
  "a.sort(function (x, y) { return (y % 10) - (x % 10) || x - y; }); say('by digit', a[0], a[1], a[99]);\n"
  "var o = { name: 'duk', list: [1, 2.5, 'x', null, true], nested: { k: [] } };\n"
  "var j = JSON.stringify(o); say('json', j); say('json back', JSON.parse(j).list[1], JSON.stringify(o, null, 2).length);\n"
  "say('numbers', 0.1 + 0.2, 1 / 3, 1e21, 123456789012345680000, -0, 2 / 0, (255).toString(16), (0.000001234).toExponential(2));\n"
  "say('fixed', (3.14159).toFixed(3), (1234.5678).toPrecision(6), parseInt('0x1f'), parseFloat('3.5e2x'), Math.round(-2.5));\n"
  "say('int ops', 7 >>> 1, -7 >> 1, 1 << 31, 0xffffffff | 0, 5 % -3, Math.pow(2, 53) + 1);\n"
  "say('math', Math.sqrt(2), Math.sin(1), Math.exp(2), Math.atan2(1, 2), Math.floor(-1.5), Math.max(1, 5, 3));\n"
  "say('string', 'abc'.charCodeAt(1), String.fromCharCode(72, 105), 'x'.concat(1, 2), '  t '.trim(), 'abcdef'.substring(2, 4));\n"
  "say('date', new Date(0).toISOString(), new Date(86400000 * 365).getUTCFullYear());\n"
  "say('native', nativeSum(1, 2, 3.5));\n"
  "out.join('\\n');\n";

int main(void) {
  duk_context *ctx = duk_create_heap_default();
  /* DUK_VARARGS keeps the argument count as the caller passed it, which duk_get_top in native_sum
     depends on. */
  duk_push_c_function(ctx, native_sum, DUK_VARARGS);
  duk_put_global_string(ctx, "nativeSum");
  /* The protected call leaves either the result or the error on top of the stack, so both branches
     read index -1. The strings belong to the heap and must be printed before it is destroyed. */
  if (duk_peval_string(ctx, script) != 0) printf("error: %s\n", duk_safe_to_string(ctx, -1));
  else printf("%s\n", duk_get_string(ctx, -1));
  duk_destroy_heap(ctx);
  return 0;
}
