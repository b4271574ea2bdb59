-- A real editor, headless, configured as the README says: open the .S,
-- wait for the server's diagnostics, apply the quick fix, and see the new
-- version come back clean.
local function fail(msg)
  io.stderr:write("nvim smoke test: " .. msg .. "\n")
  vim.cmd("cquit 1")
end

local buf = vim.api.nvim_get_current_buf()
-- the client the README's configuration started for the buffer
if not vim.wait(20000, function() return next(vim.lsp.buf_get_clients(buf)) ~= nil end, 20) then
  fail("no client attached: is the README's configuration loaded, and the file type asm?")
end
local id = next(vim.lsp.buf_get_clients(buf))
if not vim.wait(20000, function() return #vim.diagnostic.get(buf) > 0 end, 20) then
  fail("no diagnostics")
end
local d = vim.diagnostic.get(buf)[1]
if d.lnum ~= 3 or not d.message:find("letter-hex", 1, true) or
   not d.message:find("note: the hexadecimal number 0x18", 1, true) then
  fail("unexpected diagnostic: " .. vim.inspect(d))
end

local client = vim.lsp.get_client_by_id(id)
local answers = vim.lsp.buf_request_sync(buf, "textDocument/codeAction", {
  textDocument = { uri = vim.uri_from_bufnr(buf) },
  range = { start = { line = 3, character = d.col }, ["end"] = { line = 3, character = d.col } },
  context = { diagnostics = {} },
}, 20000)
local action
for _, a in pairs(answers or {}) do
  for _, x in ipairs(a.result or {}) do
    if x.kind == "quickfix" and x.isPreferred then action = x end
  end
end
if not action then fail("no preferred quick fix: " .. vim.inspect(answers)) end
vim.lsp.util.apply_workspace_edit(action.edit, client.offset_encoding)

local line = vim.api.nvim_buf_get_lines(buf, 3, 4, true)[1]
if not line:find("zelto4(0xIP)", 1, true) then fail("the fix made: " .. line) end
if not vim.wait(20000, function() return #vim.diagnostic.get(buf) == 0 end, 20) then
  fail("still diagnostics after the fix: " .. vim.inspect(vim.diagnostic.get(buf)))
end
-- the references of the frame: its zelto3( and the two positions in it
local refs = vim.lsp.buf_request_sync(buf, "textDocument/references", {
  textDocument = { uri = vim.uri_from_bufnr(buf) },
  position = { line = 1, character = 2 }, context = { includeDeclaration = true },
}, 20000)
local n = 0
for _, a in pairs(refs or {}) do n = n + #(a.result or {}) end
if n ~= 3 then fail("references of the frame: " .. vim.inspect(refs)) end

-- a second file of the project, the header it includes, whose mistake
-- shows on it, and the first file again: the one server
vim.cmd("edit b.S")
-- past the header's pop of an empty stack, where zelto01 stops, the
-- position still resolves
local b = vim.api.nvim_get_current_buf()
if not vim.wait(20000, function() return #vim.diagnostic.get(b) > 0 end, 20) then
  fail("no diagnostics on b.S")
end
local hints = vim.lsp.buf_request_sync(b, "textDocument/inlayHint", {
  textDocument = { uri = vim.uri_from_bufnr(b) },
  range = { start = { line = 0, character = 0 }, ["end"] = { line = 4, character = 0 } },
}, 20000)
local past
for _, a in pairs(hints or {}) do
  for _, x in ipairs(a.result or {}) do
    if x.position.line == 3 then past = x.label[1].value end
  end
end
if past ~= "= 2" then fail("the hint past the mistake: " .. vim.inspect(hints)) end
vim.cmd("edit h.h")
local h = vim.api.nvim_get_current_buf()
if not vim.wait(20000, function() return #vim.diagnostic.get(h) > 0 end, 20) then
  fail("no diagnostics on the header")
end
vim.cmd("edit a.S")
vim.wait(500)
local running = 0
for _, c in pairs(vim.lsp.get_active_clients()) do
  if c.name == "zelto01" then running = running + 1 end
end
if running ~= 1 then fail(running .. " servers for one project") end
-- a file below a build directory of a subfolder: its project is the .git's
vim.cmd("edit p/src/r.S")
local r = vim.api.nvim_get_current_buf()
if not vim.wait(20000, function() return next(vim.lsp.buf_get_clients(r)) ~= nil end, 20) then
  fail("no client attached to p/src/r.S")
end
local root = vim.lsp.get_client_by_id(next(vim.lsp.buf_get_clients(r))).config.root_dir
if root ~= vim.fn.getcwd() .. "/p" then fail("the root of p/src/r.S: " .. tostring(root)) end
vim.lsp.stop_client(id)
io.stdout:write("nvim smoke test: fixed and clean, a hint past a mistake, one server, the root\n")
vim.cmd("qall!")
