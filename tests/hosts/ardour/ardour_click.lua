ardour {
	["type"]    = "dsp",
	name        = "Tevorin Test Click",
	category    = "Utility",
	license     = "GPL-3.0-or-later",
	author      = "Morvane",
	description = [[A full-scale single-sample click every 8192 samples, silence in between: any 8192 samples of its output hold exactly one click.]]
}

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

local period = 8192
local until_next = 0

function dsp_run (ins, outs, n_samples)
	for c = 1, #outs do
		ARDOUR.DSP.memset (outs[c], 0, n_samples)
	end
	local at = until_next
	while at < n_samples do
		for c = 1, #outs do outs[c]:array ()[at + 1] = 1.0 end
		at = at + period
	end
	until_next = at - n_samples
end
