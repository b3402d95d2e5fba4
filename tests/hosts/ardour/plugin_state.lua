-- Reads and rewrites the delay inside the state blobs that Ardour saves for Tevorin:
-- VST3: a preset container ("VST3" header, chunks, "List"; base64 in the session file)
--       whose component chunk is JUCE's copyXmlToBinary block and then JUCE's private data;
-- LV2:  the copyXmlToBinary block in JUCE's own base64 ("<size>.<chars>");
-- and in the files of a session that Ardour saved.

local M = {}

local std_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
-- JUCE packs bits least significant first and uses its own alphabet.
local juce_alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"

local function index_of(alphabet)
  local t = {}
  for i = 1, #alphabet do t[alphabet:sub(i, i)] = i - 1 end
  return t
end
local std_index, juce_index = index_of(std_alphabet), index_of(juce_alphabet)

function M.base64_encode(bytes)
  local out = {}
  for i = 1, #bytes, 3 do
    local a, b, c = bytes:byte(i, i + 2)
    local n = (a << 16) | ((b or 0) << 8) | (c or 0)
    local chars = 2 + (b and 1 or 0) + (c and 1 or 0)
    for k = 1, 4 do
      local v = (n >> (18 - 6 * (k - 1))) & 63
      out[#out + 1] = k <= chars and std_alphabet:sub(v + 1, v + 1) or "="
    end
  end
  return table.concat(out)
end

function M.base64_decode(text)
  local out, acc, bits = {}, 0, 0
  for ch in text:gsub("%s", ""):gsub("=+$", ""):gmatch(".") do
    local v = std_index[ch]
    if not v then error("not base64: '" .. ch .. "'") end
    acc, bits = ((acc << 6) | v) & 0xffffff, bits + 6
    if bits >= 8 then
      bits = bits - 8
      out[#out + 1] = string.char((acc >> bits) & 0xff)
    end
  end
  return table.concat(out)
end

function M.juce_base64_encode(bytes)
  local out, acc, bits = {}, 0, 0
  for i = 1, #bytes do
    acc, bits = acc | (bytes:byte(i) << bits), bits + 8
    while bits >= 6 do
      out[#out + 1] = juce_alphabet:sub((acc & 63) + 1, (acc & 63) + 1)
      acc, bits = acc >> 6, bits - 6
    end
  end
  if bits > 0 then out[#out + 1] = juce_alphabet:sub((acc & 63) + 1, (acc & 63) + 1) end
  return #bytes .. "." .. table.concat(out)
end

function M.juce_base64_decode(text)
  local size, chars = text:match("^(%d+)%.(.*)$")
  if not size then error("not JUCE base64") end
  size = tonumber(size)
  local out, acc, bits = {}, 0, 0
  for ch in chars:gmatch(".") do
    local v = juce_index[ch]
    if not v then error("not JUCE base64: '" .. ch .. "'") end
    acc, bits = acc | (v << bits), bits + 6
    while bits >= 8 and #out < size do
      out[#out + 1] = string.char(acc & 0xff)
      acc, bits = acc >> 8, bits - 8
    end
  end
  if #out ~= size then error(("JUCE base64 holds %d of %d bytes"):format(#out, size)) end
  return table.concat(out)
end

local xml_magic = 0x21324356
local lv2_uri = "https://morvane.com/plugins/tevorin"

-- Returns the XML text of a copyXmlToBinary block at the start of bytes, and the bytes after it.
function M.split_xml_block(bytes)
  if #bytes < 9 then error("state too short for an XML block") end
  local magic, length = string.unpack("<I4I4", bytes)
  if magic ~= xml_magic then error(("state starts with 0x%08x, not the XML block magic"):format(magic)) end
  local stop = 8 + length + 1
  if stop > #bytes or bytes:byte(stop) ~= 0 then error("XML block length does not fit the state") end
  return bytes:sub(9, 8 + length), bytes:sub(stop + 1)
end

function M.join_xml_block(xml, rest)
  return string.pack("<I4I4", xml_magic, #xml) .. xml .. "\0" .. (rest or "")
end

function M.delay_in_xml(xml)
  local value = xml:match('<PARAM%s+id="customDelayMS"%s+value="([^"]*)"')
  return value and tonumber(value)
end

-- The delay, and the preset index too where one is given, as a user who set them saves them.
function M.set_delay_in_xml(xml, ms, preset)
  local result, count = xml:gsub('(<PARAM%s+id="customDelayMS"%s+value=")[^"]*(")',
                                 "%1" .. ("%.1f"):format(ms) .. "%2")
  if count ~= 1 then error("state XML has " .. count .. " customDelayMS entries: " .. xml) end
  if preset then
    result, count = result:gsub('(<Parameters[^>]-%spreset=")[^"]*"', "%1" .. preset .. '"')
    if count ~= 1 then error("state XML has no preset index: " .. xml) end
  end
  return result
end

-- VST3 preset container: 'VST3', version, 32-character class id, offset of the chunk list;
-- the list is 'List', count, then (id, offset, size) for each chunk.
function M.parse_preset(bytes)
  if bytes:sub(1, 4) ~= "VST3" then error("VST3 state does not start with 'VST3'") end
  local version, class_id, list_at = string.unpack("<i4c32i8", bytes, 5)
  if bytes:sub(list_at + 1, list_at + 4) ~= "List" then error("VST3 state has no chunk list") end
  local count, pos = string.unpack("<i4", bytes, list_at + 5)
  local preset = { version = version, class_id = class_id, chunks = {} }
  for _ = 1, count do
    local id, offset, size
    id, offset, size, pos = string.unpack("<c4i8i8", bytes, pos)
    preset.chunks[#preset.chunks + 1] = { id = id, data = bytes:sub(offset + 1, offset + size) }
  end
  return preset
end

function M.build_preset(preset)
  local header_size = 4 + 4 + 32 + 8
  local body, list, offset = {}, {}, header_size
  for _, chunk in ipairs(preset.chunks) do
    body[#body + 1] = chunk.data
    list[#list + 1] = string.pack("<c4i8i8", chunk.id, offset, #chunk.data)
    offset = offset + #chunk.data
  end
  return "VST3" .. string.pack("<i4c32i8", preset.version, preset.class_id, offset)
      .. table.concat(body) .. "List" .. string.pack("<i4", #preset.chunks) .. table.concat(list)
end

local function component_chunk(preset)
  for _, chunk in ipairs(preset.chunks) do
    if chunk.id == "Comp" then return chunk end
  end
  error("VST3 state has no component chunk")
end

function M.vst3_delay(container)
  return M.delay_in_xml((M.split_xml_block(component_chunk(M.parse_preset(container)).data)))
end

function M.vst3_with_delay(container, ms, preset_index)
  local preset = M.parse_preset(container)
  local chunk = component_chunk(preset)
  local xml, rest = M.split_xml_block(chunk.data)
  chunk.data = M.join_xml_block(M.set_delay_in_xml(xml, ms, preset_index), rest)
  return M.build_preset(preset)
end

function M.lv2_delay(juce_base64)
  return M.delay_in_xml((M.split_xml_block(M.juce_base64_decode(juce_base64))))
end

function M.lv2_with_delay(juce_base64, ms, preset_index)
  local xml, rest = M.split_xml_block(M.juce_base64_decode(juce_base64))
  return M.juce_base64_encode(M.join_xml_block(M.set_delay_in_xml(xml, ms, preset_index), rest))
end

function M.read_file(path)
  local f = assert(io.open(path, "rb"))
  local text = f:read("a")
  f:close()
  return text
end

function M.write_file(path, text)
  local f = assert(io.open(path, "wb"))
  f:write(text)
  f:close()
end
local read_file, write_file = M.read_file, M.write_file

-- Returns the session file text, the Tevorin processor element and where it sits: the
-- first in the session, or the first on the named track.
local function saved_processor(session_file, route)
  local text = read_file(session_file)
  local after = 1
  if route then
    after = text:find('<Route [^>]-name="' .. route:gsub("%p", "%%%0") .. '"')
    if not after then error("no track " .. route .. " in " .. session_file) end
  end
  local from = text:find('<Processor [^>]-name="Tevorin"', after)
  local to = from and select(2, text:find("</Processor>", from, true))
  if not to then error("no Tevorin processor in " .. session_file) end
  return text, text:sub(from, to), from, to
end

-- Rewrites the delay that a closed session holds for Tevorin (on the named track, if given).
-- The saved delay of the Tevorin on the named track (or the first), and its preset index
-- where one is given.
function M.rewrite_saved_delay(dir, name, format, ms, route, preset)
  local session_file = dir .. "/" .. name .. ".ardour"
  local text, proc, from, to = saved_processor(session_file, route)
  if format == "vst3" then
    local chunk = proc:match("<chunk>([^<]*)</chunk>")
    if not chunk then error("no VST3 state chunk in the saved session") end
    local container = M.base64_decode(chunk)
    print(("saved VST3 state: delay %s ms"):format(tostring(M.vst3_delay(container))))
    local rewritten = M.base64_encode(M.vst3_with_delay(container, ms, preset))
    proc = proc:gsub("<chunk>[^<]*</chunk>", "<chunk>" .. rewritten .. "</chunk>")
    write_file(session_file, text:sub(1, from - 1) .. proc .. text:sub(to + 1))
  else
    local id, state_dir = proc:match('^<Processor id="(%d+)"'), proc:match('<lv2 [^>]-state%-dir="([^"]+)"')
    if not id or not state_dir then error("no LV2 state directory in the saved session") end
    local ttl = ("%s/plugins/%s/%s/state.ttl"):format(dir, id, state_dir)
    local turtle = read_file(ttl)
    local key = "<" .. lv2_uri .. ':StateString>%s+"'
    local blob = turtle:match(key .. '([^"]*)"')
    if not blob then error("no JUCE state string in " .. ttl) end
    print(("saved LV2 state: delay %s ms"):format(tostring(M.lv2_delay(blob))))
    write_file(ttl, (turtle:gsub("(" .. key .. ')[^"]*"', "%1" .. M.lv2_with_delay(blob, ms, preset) .. '"')))
  end
  print(("rewrote the saved delay to %d ms"):format(ms))
end

return M
