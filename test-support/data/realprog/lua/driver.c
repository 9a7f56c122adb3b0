/* Lua's test driver: a script of closures, coroutines, string patterns,
   sorting with comparators, deep pcall chains, metatables, integer and
   float arithmetic and formatting, run by the interpreter's library. */
#include <stdio.h>
#include "lua.h"
#include "lauxlib.h"
#include "lualib.h"

/* Runs one Lua script in a new interpreter and lets it print its own results. The script's say
   helper converts each argument to a string and prints them on one line, using the count from
   table.pack so that nil arguments are kept. Expected errors are caught inside the script by
   pcall, xpcall or coroutine.resume, so an error that reaches main means the script itself broke
   off. Its pseudo-random data starts from a fixed seed, which makes runs repeatable. Backslashes
   meant for Lua are doubled, because C consumes one level first. */
static const char script[] =
  "local out = {}\n"
  "local function say(...) local t = table.pack(...) for i = 1, t.n do t[i] = tostring(t[i]) end print(table.concat(t, ' ')) end\n"
  "-- closures and upvalues\n"
  "local function counter(step) local n = 0 return function() n = n + step return n end end\n"
  "local c1, c2 = counter(1), counter(10)\n"
  "c1() c2() say('counters', c1(), c2(), c1())\n"
  "local fns = {} for i = 1, 5 do fns[i] = function() return i * i end end\n"
  "say('loop closures', fns[1](), fns[3](), fns[5]())\n"
  "-- coroutines\n"
  "local gen = coroutine.wrap(function(a) for i = 1, 4 do a = coroutine.yield(a * i) end return 'done' end)\n"
  "say('coroutine', gen(2), gen(3), gen(4), gen(5), gen(6))\n"
  "local co = coroutine.create(function() error('inside') end)\n"
  "say('coroutine error', coroutine.resume(co))\n"
  "local function producer() return coroutine.wrap(function() for w in ('the quick brown fox'):gmatch('%a+') do coroutine.yield(w) end end) end\n"
  "local words = {} for w in producer() do words[#words + 1] = w:upper() end say('words', table.concat(words, ','))\n"
  "-- string patterns\n"
  "say('find', string.find('hello world from lua', 'w(o)r(l)d'))\n"
  "say('gsub', ('a1b22c333'):gsub('%d+', function(d) return '<' .. #d .. '>' end))\n"
  "say('gsub table', ('$name is $age'):gsub('%$(%w+)', {name = 'lua', age = 31}))\n"
  "say('match', ('key = value ; k2=v2'):match('^(%w+)%s*=%s*(%w+)'))\n"
  "say('balanced', ('f(a(b)c)d'):match('%b()'), ('  trim me  '):match('^%s*(.-)%s*$'))\n"
  "say('frontier', ('THE (quick) fox'):gsub('%f[%a]%a+', string.lower))\n"
  "say('rep', ('ab'):rep(3, '-'), ('xyz'):reverse(), ('%d'):format(42), ('A'):byte(), string.char(72, 105))\n"
  "-- sorting with comparators\n"
  "local t = {} local seed = 7 for i = 1, 200 do seed = (seed * 1103515245 + 12345) % 2147483648 t[i] = seed % 1000 end\n"
  "table.sort(t) say('sorted', t[1], t[50], t[100], t[200])\n"
  "table.sort(t, function(a, b) return a > b end) say('reversed', t[1], t[50], t[100], t[200])\n"
  "local people = {{'ann', 31}, {'bob', 25}, {'cy', 31}, {'di', 19}}\n"
  "table.sort(people, function(a, b) if a[2] ~= b[2] then return a[2] < b[2] end return a[1] > b[1] end)\n"
  "local names = {} for i, p in ipairs(people) do names[i] = p[1] end say('by age', table.concat(names, ' '))\n"
  "say('bad comparator', pcall(table.sort, {3, 1, 2}, function(a, b) return true end))\n"
  "-- pcall depth and errors\n"
  "local function deep(n) if n == 0 then error({code = 42}) end return deep(n - 1) end\n"
  "local ok, e = pcall(deep, 150) say('deep error', ok, type(e), e.code)\n"
  "local function nest(n) if n == 0 then return 'bottom' end local ok, v = pcall(nest, n - 1) return v end\n"
  "say('nested pcall', nest(100))\n"
  "say('xpcall', xpcall(function() return nil + 1 end, function(m) return 'handled: ' .. m:gsub('^.-:%d+: ', '') end))\n"
  "local function tail(n) if n == 0 then return 'tail calls' end return tail(n - 1) end\n"
  "say(tail(100000))\n"
  "-- metatables\n"
  "local V = {} V.__index = V\n"
  "V.__add = function(a, b) return setmetatable({x = a.x + b.x, y = a.y + b.y}, V) end\n"
  "V.__tostring = function(v) return '(' .. v.x .. ',' .. v.y .. ')' end\n"
  "V.__eq = function(a, b) return a.x == b.x and a.y == b.y end\n"
  "local v = setmetatable({x = 1, y = 2}, V) + setmetatable({x = 3, y = 4}, V)\n"
  "say('vector', tostring(v), v == setmetatable({x = 4, y = 6}, V))\n"
  "-- integers and floats\n"
  "say('int', 7 // 2, -7 // 2, 7 % -3, -7 % 3, 2^10, 1 << 62, math.maxinteger + 1 == math.mininteger)\n"
  "say('float', 7 / 2, -7.5 // 2, 7.5 % -3, 1e300 * 1e10, -(0/0) ~= -(0/0), math.pi)\n"
  "say('conv', math.tointeger(3.0), 3 | 0, tostring(2^53), 0x7fffffffffffffff, 0xff, tonumber('0x1p4'), tonumber('  12  '), tonumber('1e2'))\n"
  "say('format', string.format('%5.2f|%-6d|%x|%X|%o|%e|%g|%g|%q', 3.14159, 42, 255, 255, 8, 12345.678, 0.0001, 1e20, 'a\\nb'))\n"
  "say('format2', string.format('%.3f %.0f %10.4e %+d %05d %s %.14g', 2.5, 0.5, 1/3, 5, -42, 1.5, 100/7))\n"
  "say('math', math.floor(-3.5), math.ceil(-3.5), math.abs(-2^63), math.fmod(7, 3), math.fmod(-7, 3), math.max(3, 9, 1), math.ult(1, -1))\n"
  "say('sqrt', math.sqrt(2), math.exp(1), math.log(8, 2), math.sin(0.5), math.cos(0.5), math.tan(0.5))\n"
  "local s = 0 for i = 1, 10000 do s = s + i * i end say('sum', s, s / 7)\n"
  "local f = 1.0 for i = 1, 25 do f = f * i end say('factorial', f, string.format('%.0f', f))\n"
  "-- tables, strings, utf8\n"
  "local big = {} for i = 1, 1000 do big[i] = i end for i = 1, 500 do big[i * 2] = nil end\n"
  "local cnt = 0 for k, v in pairs(big) do cnt = cnt + 1 end say('pairs', cnt)\n"
  "say('concat', table.concat({1, 2.5, 'x'}, '; '), select('#', 1, nil, 3), select(-1, 'a', 'b'))\n"
  "say('unpack', table.unpack({1, 2, 3}, 2))\n"
  "say('utf8', utf8.char(72, 228, 8364, 128512), utf8.len('h\\u{e4}\\u{20ac}'), utf8.codepoint('\\u{20ac}'))\n"
  "local m = table.move({1, 2, 3, 4, 5}, 2, 4, 1) say('move', m[1], m[2], m[3], m[4], m[5])\n"
  "local gccount = collectgarbage('count') > 0 say('gc', gccount, collectgarbage('step'), type(collectgarbage('count')))\n"
  "say('load', load('return 1 + ...')(41), load('syntax error here'))\n"
  "say('string.pack', #string.pack('i4i8d', 1, 2, 3.0), string.unpack('>I2', '\\1\\2'))\n"
  "say('done')\n";

/* Exits with 0 when the script ran to its end and 1 when it failed to load or raised an error.
   Some lines can be checked by hand. Each counter is called once before the counters line, so that
   line shows 2 20 3. The generator multiplies the value it is resumed with by its step: 2 * 1, 3 *
   2, 4 * 3 and 5 * 4 give 2 6 12 20, then done. Sorting people by age puts cy before ann at 31, as
   ties go by descending name. */
int main(void) {
  lua_State *L = luaL_newstate();
  /* Must come before the script runs: it uses the global library tables, and calls such as
     ('ab'):rep depend on the metatable that the string library installs for strings. */
  luaL_openlibs(L);
  if (luaL_loadbuffer(L, script, sizeof script - 1, "=driver") || lua_pcall(L, 0, 0, 0)) {
    /* Both kinds of failure leave their message on top of the stack. The string belongs to the
       state, so it has to be printed before lua_close. */
    printf("error: %s\n", lua_tostring(L, -1));
    lua_close(L);
    return 1;
  }
  lua_close(L);
  return 0;
}
